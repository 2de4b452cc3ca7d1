// Bitmap files of every form that real writers produce and attackers craft, each read for
// display, as the processing image and as a template: what is accepted for what, what is
// refused with which reason, and that a refused file leaves the slot, the planes and the load
// flag as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <sys/stat.h>

#include "formats/BitmapFile.h"
#include "formats/Messages.h"
#include "support/BitmapBuilder.h"
#include "support/LittleEndian.h"
#include "support/ScriptedPrompts.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// The levels nest: a file fit for a template also serves as the processing image, and a file fit
// for either can be displayed. The main test derives its three yes/no expectations from this one
// value.
enum class Expect {
    Measure,    // display, processing image and template
    ImageOnly,  // display and processing image; too large for a template
    Display,    // display only
    Refused,    // nothing
};

// One row of the table. The add helpers fill it by position, so the order of the members must
// match their braces.
struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    Expect expect;
    // Part of the message for each measurement read that refuses the file.
    std::string reason;
    // Part of the message when the display read refuses it; empty: the same as reason.
    std::string displayReason;
    // Further checks of the image slot after an accepted display read.
    std::function<void(const CImageProc&)> check;
};

// The default shape gives rows of 4 × 3 = 12 bytes with no padding, hence 36 pixel bytes and a
// file of 14 + 40 + 36 = 90 bytes. The expected messages below quote these numbers, so changing
// the defaults means changing them too.
BmpShape rgb24Shape(std::int32_t w = 4, std::int32_t h = 3) {
    BmpShape s;
    s.width = w;
    s.height = h;
    return s;
}

// The shape comes in by value and goes back out, so these helpers nest, as in withBits(8,
// withHeader(12)), and no case can alter another's shape.
BmpShape withBits(int bits, BmpShape s = rgb24Shape()) {
    s.bitCount = static_cast<std::uint16_t>(bits);
    return s;
}

BmpShape withHeader(std::uint32_t size, BmpShape s = rgb24Shape()) {
    s.headerSize = size;
    return s;
}

// With the default header of 40 bytes the masks follow the header. The cases with 56 and 108 bytes
// pass the size explicitly, because there the masks are fields of the header itself.
BmpShape bitfields(int bits, std::vector<std::uint32_t> masks, std::uint32_t header = 40) {
    BmpShape s = withBits(bits, withHeader(header));
    s.compression = BI_BITFIELDS;
    s.masks = std::move(masks);
    return s;
}

// Overwrites four bytes in little-endian order on a copy: 91 becomes 5B 00 00 00. There is no
// bounds check, so at + 4 must not exceed the size of the file.
std::vector<std::uint8_t> patch32(std::vector<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
}

// Shortens the file while its header fields keep the values for the full length. A size above the
// current one would append zero bytes instead.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> b, std::size_t size) {
    b.resize(size);
    return b;
}

// Colour-table entry i of the image slot's info block.
RGBQUAD entry(const CImageProc& rec, int i) { return rec.m_pbiImg->bmiColors[i]; }

std::vector<Case> cases() {
    std::vector<Case> c;
    auto add = [&](std::string name, std::vector<std::uint8_t> bytes, Expect e, std::string reason = "",
                   std::function<void(const CImageProc&)> check = nullptr) {
        // The empty displayReason makes the main test expect the same reason from all three reads
        // when the file is refused for display too.
        c.push_back({std::move(name), std::move(bytes), e, std::move(reason), "", std::move(check)});
    };
    // Refused by the measurement reads for one reason and by the display read for another.
    auto addRefused = [&](std::string name, std::vector<std::uint8_t> bytes, std::string measureReason,
                          std::string displayReason) {
        c.push_back({std::move(name), std::move(bytes), Expect::Refused, std::move(measureReason),
                     std::move(displayReason), nullptr});
    };
    // Refused for display with its reason; for measurement already for its bit count.
    auto addRefusedNot24 = [&](std::string name, std::vector<std::uint8_t> bytes, std::string reason) {
        // The count is read before bytes is moved away. Offset 28 is 14 bytes of file header plus
        // 14 into the information header, which holds for headers of 40 bytes and more; a core
        // header has its bit count at 24, so it cannot go through this helper.
        const int bits = le16(bytes, 28);
        addRefused(std::move(name), std::move(bytes), "24 ビット/画素ではありません（" + std::to_string(bits) + " ビット）",
                   std::move(reason));
    };
    // Builds the default 24-bit file with only the fields changed that f touches, so a refusal can
    // be traced to those fields.
    auto shaped = [](std::function<void(BmpShape&)> f) {
        BmpShape s = rgb24Shape();
        f(s);
        return buildBitmap(s);
    };
    // Reasons are searched for as substrings, so this beginning alone matches whatever bit count
    // the message goes on to name.
    const std::string not24 = "24 ビット/画素ではありません";
    const std::string tooLarge = "大きすぎます";

    // Information headers of every published size.
    add("core header (12 bytes), 24 bits", buildBitmap(withHeader(12)), Expect::Measure);
    add("header of 40 bytes", buildBitmap(withHeader(40)), Expect::Measure);
    add("header of 52 bytes", buildBitmap(withHeader(52)), Expect::Measure);
    add("header of 56 bytes", buildBitmap(withHeader(56)), Expect::Measure);
    add("OS/2 header of 64 bytes", buildBitmap(withHeader(64)), Expect::Measure);
    add("header of 108 bytes", buildBitmap(withHeader(108)), Expect::Measure);
    add("header of 124 bytes", buildBitmap(withHeader(124)), Expect::Measure);
    add("header of 41 bytes", buildBitmap(withHeader(41)), Expect::Refused, "情報ヘッダーの大きさ（41 バイト）が不明です");
    // 114 bytes are the file header of 14 and the first 100 of the 124 bytes that the information
    // header claims.
    add("header of 124 bytes cut at 100", cut(buildBitmap(withHeader(124)), 114), Expect::Refused,
        "ファイルが途中で切れています（情報ヘッダー）");
    // Stored low byte first, 0x4142 puts 0x42 'B' and then 0x41 'A' in the file.
    add("signature BA instead of BM", shaped([](BmpShape& s) { s.signature = 0x4142; }), Expect::Refused,
        "ビットマップ（BMP）ファイルではありません");

    // Planes.
    const std::string planes = "プレーン数（";
    add("30000 planes", shaped([](BmpShape& s) { s.planes = 30000; }), Expect::Refused,
        planes + "30000）が 1 ではありません");
    add("0 planes", shaped([](BmpShape& s) { s.planes = 0; }), Expect::Refused, planes + "0）が 1 ではありません");
    add("core header, 2 planes", shaped([](BmpShape& s) {
            s.headerSize = 12;
            s.planes = 2;
        }),
        Expect::Refused, planes + "2）が 1 ではありません");
    // The measurement reads must name the planes here, although 8 bits would be refused as well:
    // the plane count is judged before the demand for 24 bits.
    add("8 bits, 65535 planes", buildBitmap([] {
            BmpShape s = withBits(8);
            s.planes = 65535;
            return s;
        }()),
        Expect::Refused, planes + "65535）が 1 ではありません");

    // Bits per pixel.
    add("1 bit", buildBitmap(withBits(1)), Expect::Display, not24 + "（1 ビット）", [](const CImageProc& r) {
        // The colour checks in this table all fit a palette whose entry i has blue i, green 2i and
        // red 3i: entry 1 has red 3, entry 15 green 30, entry 7 red 21. Different channels give
        // different values, so a swapped channel would show.
        EXPECT_EQ(r.m_pbiImg->bmiHeader.biBitCount, 1);
        EXPECT_EQ(entry(r, 1).rgbRed, 3);
    });
    add("4 bits", buildBitmap(withBits(4)), Expect::Display, not24 + "（4 ビット）",
        [](const CImageProc& r) { EXPECT_EQ(entry(r, 15).rgbGreen, 30); });
    add("8 bits", buildBitmap(withBits(8)), Expect::Display, not24 + "（8 ビット）",
        [](const CImageProc& r) { EXPECT_EQ(entry(r, 255).rgbBlue, 255); });
    add("16 bits", buildBitmap(withBits(16)), Expect::Display, not24 + "（16 ビット）");
    add("32 bits", buildBitmap(withBits(32)), Expect::Display, not24 + "（32 ビット）");
    // All three reads give this reason, so a bit count that no read supports is reported before
    // the one that merely is not 24.
    add("2 bits", buildBitmap(withBits(2)), Expect::Refused, "1 画素あたりのビット数（2）に対応していません");
    add("0 bits, uncompressed", buildBitmap(withBits(0)), Expect::Refused, "ビット数（0）");
    // Entries of three bytes have to be widened to RGBQUAD. Entry 5 starts at 14 + 12 + 5 × 3 = 41
    // in the file, and its reserved byte, which the file does not have, must come out as 0.
    add("core header, 8 bits with three-byte colour entries", buildBitmap(withBits(8, withHeader(12))),
        Expect::Display, not24, [](const CImageProc& r) {
            const RGBQUAD e = entry(r, 5);
            EXPECT_EQ(e.rgbBlue, 5);
            EXPECT_EQ(e.rgbGreen, 10);
            EXPECT_EQ(e.rgbRed, 15);
            EXPECT_EQ(e.rgbReserved, 0);
        });
    // In the file the table starts at 14 + 124 = 138, in the slot at bmiColors, directly behind 40
    // bytes of header. Entry 7 is right only if the reader skips the whole long header and closes
    // the gap.
    add("header of 124 bytes, 8 bits: colour table after the header", buildBitmap(withBits(8, withHeader(124))),
        Expect::Display, not24, [](const CImageProc& r) { EXPECT_EQ(entry(r, 7).rgbRed, 21); });

    // Compressions and colour masks.
    add("BI_BITFIELDS 16 bits, 5-6-5 masks after the header", buildBitmap(bitfields(16, {0xF800, 0x07E0, 0x001F})),
        Expect::Display, not24 + "（16 ビット）", [](const CImageProc& r) {
            // For BI_BITFIELDS the place of the colour table holds three 32-bit masks. They are
            // copied out with memcpy because the array is declared as RGBQUAD.
            std::uint32_t masks[3];
            std::memcpy(masks, r.m_pbiImg->bmiColors, sizeof masks);
            EXPECT_EQ(masks[0], 0xF800u);
            EXPECT_EQ(masks[2], 0x001Fu);
        });
    add("BI_BITFIELDS 32 bits, masks inside a 108-byte header",
        buildBitmap(bitfields(32, {0xFF0000, 0xFF00, 0xFF}, 108)), Expect::Display, not24);
    add("BI_BITFIELDS 32 bits, masks inside a 56-byte header",
        buildBitmap(bitfields(32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 56)), Expect::Display, not24);
    addRefusedNot24("BI_BITFIELDS with a zero mask", buildBitmap(bitfields(16, {0xF800, 0, 0x001F})),
        "色マスクが不正です");
    // 0xFFFF00 and 0xFF00 share the bits 8 to 15.
    addRefusedNot24("BI_BITFIELDS with overlapping masks", buildBitmap(bitfields(32, {0xFFFF00, 0xFF00, 0xFF})),
        "色マスクが不正です");
    // 0xF00F has bits at both ends of the word with a gap between. The three masks neither overlap
    // nor leave a bit of the 16 unused, so the gap is the only ground for refusal.
    addRefusedNot24("BI_BITFIELDS with a mask in two runs", buildBitmap(bitfields(16, {0xF00F, 0x0F00, 0x00F0})),
        "色マスクが不正です");
    // 0x1F0000 occupies bits 16 to 20, which a 16-bit pixel does not have; it is otherwise a
    // single run and clear of the other two.
    addRefusedNot24("BI_BITFIELDS with a mask wider than 16 bits", buildBitmap(bitfields(16, {0x1F0000, 0x07E0, 0x001F})),
        "色マスクが不正です");
    // At 24 bits the measurement reads have no objection to the bit count, so they reach the same
    // reason as the display read.
    add("BI_BITFIELDS at 24 bits", buildBitmap(bitfields(24, {0xFF0000, 0xFF00, 0xFF})), Expect::Refused,
        "16 または 32 ビット/画素にしか使えません");
    // 58 bytes end after the first mask: the masks occupy bytes 54 to 65, and the second and third
    // are gone.
    addRefusedNot24("BI_BITFIELDS, the file ends inside the masks",
        cut(buildBitmap(bitfields(16, {0xF800, 0x07E0, 0x001F})), 58),
        "ファイルが途中で切れています（色マスク）");
    // The length of compressed data does not follow from width and height, so the case sets it
    // itself. The reason is the compression for all reads, which puts that check before the demand
    // for 24 bits.
    add("RLE8", shaped([](BmpShape& s) {
            s.bitCount = 8;
            s.compression = BI_RLE8;
            s.pixelBytes = 8;
        }),
        Expect::Refused, "圧縮形式 RLE8 のビットマップには対応していません");
    add("RLE4", shaped([](BmpShape& s) {
            s.bitCount = 4;
            s.compression = BI_RLE4;
            s.pixelBytes = 8;
        }),
        Expect::Refused, "圧縮形式 RLE4");
    // An embedded JPEG or PNG states 0 bits per pixel. It must be refused for its compression,
    // while the uncompressed file with 0 bits above is refused for its bit count.
    add("embedded JPEG", shaped([](BmpShape& s) {
            s.bitCount = 0;
            s.compression = BI_JPEG;
            s.pixelBytes = 16;
            s.fill = 0xFF;
        }),
        Expect::Refused, "圧縮形式 JPEG");
    add("embedded PNG", shaped([](BmpShape& s) {
            s.bitCount = 0;
            s.compression = BI_PNG;
            s.pixelBytes = 16;
        }),
        Expect::Refused, "圧縮形式 PNG");
    add("unknown compression 99", shaped([](BmpShape& s) { s.compression = 99; }), Expect::Refused,
        "圧縮形式（99）が不明です");
    // The value 3 means BI_BITFIELDS in the Windows headers, so the header size decides how it is
    // read. Taken for masks, this 24-bit file would get the message about 16 or 32 bits instead.
    add("OS/2 header, compression 3 (Huffman there)", shaped([](BmpShape& s) {
            s.headerSize = 64;
            s.compression = 3;
        }),
        Expect::Refused, "圧縮形式（3）が不明です");

    // Heights.
    add("top-down (height -3)", buildBitmap(rgb24Shape(4, -3)), Expect::Display, "トップダウン");
    add("height 0", buildBitmap(rgb24Shape(4, 0)), Expect::Refused, "幅または高さが 0 以下です（4 × 0）");
    // INT_MIN has no positive counterpart in 32 bits, so it cannot be turned into a row count as
    // -3 can. The pixel bytes are set explicitly because a size computed from this height would be
    // useless.
    add("the most negative height", shaped([](BmpShape& s) {
            s.height = INT_MIN;
            s.pixelBytes = 12;
        }),
        Expect::Refused, "高さ（-2147483648）が不正です");
    // The expected text stops before the maximum, since one reason serves both measurement reads
    // and their maxima differ.
    add("height 601", buildBitmap(rgb24Shape(1, 601)), Expect::Display, tooLarge + "（1 × 601、最大 ");
    add("width 1 and height 600", buildBitmap(rgb24Shape(1, 600)), Expect::Measure);

    // Widths.
    add("width 0", buildBitmap(rgb24Shape(0, 3)), Expect::Refused, "幅または高さが 0 以下です（0 × 3）");
    add("width -4", buildBitmap(rgb24Shape(-4, 3)), Expect::Refused, "幅または高さが 0 以下です（-4 × 3）");
    // A row of 3 bytes is padded to 4, and in the next case one of 6 bytes to 8. Reading rows
    // without padding would shift the second row of either file.
    add("width 1: one pad byte per row", buildBitmap(rgb24Shape(1, 3)), Expect::Measure);
    add("width 2: two pad bytes per row", buildBitmap(rgb24Shape(2, 2)), Expect::Measure);
    // The processing image is accepted here, so the reason, with its limit of 600 × 600, is
    // checked against the template read alone.
    add("800 × 600, the image planes' capacity", buildBitmap(rgb24Shape(800, 600)), Expect::ImageOnly,
        tooLarge + "（800 × 600、最大 600 × 600）");
    add("600 × 1, a template's full width", buildBitmap(rgb24Shape(600, 1)), Expect::Measure);
    add("601 wide", buildBitmap(rgb24Shape(601, 1)), Expect::ImageOnly, tooLarge + "（601 × 1、最大 600 × 600）");
    add("801 wide", buildBitmap(rgb24Shape(801, 1)), Expect::Display, tooLarge + "（801 × 1、最大 ");
    // One row of 40000 one-bit pixels takes only 5000 bytes, so it is the width that the display
    // read refuses, not the amount of data.
    addRefusedNot24("40000 wide, 1 bit: beyond what is shown", buildBitmap(withBits(1, rgb24Shape(40000, 1))),
        "大きすぎて表示できません（40000 × 1）");
    // 65535 is the largest width the 16-bit field of a core header can hold. At 24 bits the
    // measurement reads get as far as their own size limit, so their reason differs from the
    // display's.
    addRefused("core header 65535 wide", buildBitmap(withHeader(12, rgb24Shape(65535, 1))), tooLarge + "（65535 × 1、最大 ",
               "大きすぎて表示できません（65535 × 1）");

    // Colour tables.
    addRefusedNot24("8 bits, biClrUsed 257", shaped([](BmpShape& s) {
            s.bitCount = 8;
            s.clrUsed = 257;
        }),
        "色テーブルの数（257）が多すぎます");
    // In 32 bits, 4294967295 entries of four bytes plus 54 bytes of headers wrap round to 50. The
    // count therefore has to be judged before any size is computed from it.
    addRefusedNot24("1 bit, biClrUsed 0xFFFFFFFF", shaped([](BmpShape& s) {
            s.bitCount = 1;
            s.clrUsed = 0xFFFFFFFF;
        }),
        "色テーブルの数（4294967295）が多すぎます");
    // clrUsed is the count the header states and paletteEntries the number of entries in the file.
    // Every pixel byte is 1, the highest index that two colours allow.
    add("8 bits, 2 colours, every index within them", shaped([](BmpShape& s) {
            s.bitCount = 8;
            s.clrUsed = 2;
            s.paletteEntries = 2;
            s.fill = 1;
        }),
        Expect::Display, not24, [](const CImageProc& r) {
            // The table has room for every index; the entries the file does not give are black.
            EXPECT_EQ(entry(r, 1).rgbRed, 3);
            EXPECT_EQ(entry(r, 2).rgbRed, 0);
            EXPECT_EQ(entry(r, 255).rgbBlue, 0);
        });
    // A short colour table: each index of each row is checked, the row padding is not. The
    // first index beyond the table, in file order, is named.
    const std::string beyond = "画素の色番号（";
    // The pixel bytes are given exactly as stored, padding included and the bottom row first.
    // Header and table agree on the number of colours, so only the indices can be at fault.
    auto palette = [](int bits, std::uint32_t colours, std::int32_t width, std::int32_t height,
                      std::vector<std::uint8_t> pixels) {
        BmpShape s = withBits(bits, rgb24Shape(width, height));
        s.clrUsed = colours;
        s.paletteEntries = colours;
        s.pixels = std::move(pixels);
        return buildBitmap(s);
    };
    addRefusedNot24("8 bits, 2 colours, indices 200 beyond the table", shaped([](BmpShape& s) {
            s.bitCount = 8;
            s.clrUsed = 2;
            s.paletteEntries = 2;
            s.fill = 200;
        }),
        beyond + "200）が色テーブルの範囲（0〜1）を超えています");
    // Rows of three pixels take four bytes. The second stored row, 2 1 3, is the top one; had the
    // padding been checked too, the message would name 255 from the first row instead of 3.
    addRefusedNot24("8 bits, 3 colours, index 3 in the last pixel of the top row",
        palette(8, 3, 3, 2, {0, 1, 2, 0xFF, 2, 1, 3, 0xFF}), beyond + "3）が色テーブルの範囲（0〜2）を超えています");
    add("8 bits, 3 colours, padding bytes of 255", palette(8, 3, 3, 2, {0, 1, 2, 0xFF, 2, 1, 0, 0xFF}),
        Expect::Display, not24);
    // The high half of a byte is the left pixel: 0x10 and 0x12 give the indices 1, 0, 1, 2.
    addRefusedNot24("4 bits, 2 colours, index 2 in the low half of a byte",
        palette(4, 2, 4, 1, {0x10, 0x12, 0, 0}), beyond + "2）が色テーブルの範囲（0〜1）を超えています");
    // 0x01 0x90 holds the pixels 0, 1, 9 and a half byte of padding. In the next case 0x1F holds
    // pixel 1 and padding 15, which must pass.
    addRefusedNot24("4 bits, 2 colours, odd width, index 9 in the last pixel",
        palette(4, 2, 3, 1, {0x01, 0x90, 0, 0}), beyond + "9）");
    add("4 bits, 2 colours, odd width, padding nibble 15", palette(4, 2, 3, 1, {0x01, 0x1F, 0xFF, 0xFF}),
        Expect::Display, not24);
    // The leftmost pixel is the highest bit, so 0x20, binary 0010 0000, sets the third. With one
    // colour, 0 is the only valid index.
    addRefusedNot24("1 bit, 1 colour, the third pixel set", palette(1, 1, 3, 1, {0x20, 0, 0, 0}),
        beyond + "1）が色テーブルの範囲（0〜0）を超えています");
    // 0x1F leaves the upper three bits clear, which are the pixels, and sets the five below them,
    // which are padding.
    add("1 bit, 1 colour, only the padding bits set", palette(1, 1, 3, 2, {0x1F, 0xFF, 0xFF, 0xFF, 0x1F, 0, 0, 0}),
        Expect::Display, not24);
    // Twenty pixels end in the middle of the third byte. 0x08 in the first row is the bit just
    // after the last pixel and is ignored; 0x10 in the second row is the last pixel itself.
    addRefusedNot24("1 bit, 1 colour, 20 wide, the last pixel of the second row set",
        palette(1, 1, 20, 2, {0, 0, 0x08, 0, 0, 0, 0x10, 0}), beyond + "1）");
    // 40 bytes hold 10 of the 16 entries.
    addRefusedNot24("4 bits, the file ends inside the colour table", cut(buildBitmap(withBits(4)), 54 + 40),
        "ファイルが途中で切れています（色テーブル）");
    add("24 bits with biClrUsed 300 (a hint, no table)", shaped([](BmpShape& s) { s.clrUsed = 300; }), Expect::Measure);

    // Where the pixels are, and how many.
    add("bfOffBits inside the headers", shaped([](BmpShape& s) { s.offBits = 20; }), Expect::Refused,
        "画素データの位置（bfOffBits 20）がヘッダーと重なっています");
    // With 256 entries of four bytes the table ends at 54 + 1024 = 1078, so 154 lies inside it.
    addRefusedNot24("bfOffBits inside the colour table", shaped([](BmpShape& s) {
            s.bitCount = 8;
            s.offBits = 54 + 100;
        }),
        "（bfOffBits 154）がヘッダーと重なっています");
    add("bfOffBits 16 bytes past the headers", shaped([](BmpShape& s) { s.offBits = 70; }), Expect::Measure);
    // Only the field at offset 10 is changed, so the file stays 90 bytes long. Its bfSize is then
    // below bfOffBits as well, and the message expected shows that the end of the file is checked
    // first.
    add("bfOffBits beyond the file", patch32(buildBitmap(rgb24Shape()), 10, 91), Expect::Refused,
        "画素データの位置（bfOffBits 91）がファイルの外です");
    // 4294967280 plus 36 pixel bytes is 20 in 32-bit arithmetic, so a wrapped sum would look like
    // a position within the file.
    add("bfOffBits near 2^32", shaped([](BmpShape& s) { s.offBits = 0xFFFFFFF0u; }), Expect::Refused,
        "（bfOffBits 4294967280）がファイルの外です");
    add("bfSize smaller than bfOffBits", shaped([](BmpShape& s) { s.fileSize = 40; }), Expect::Refused,
        "ファイルの大きさ（bfSize 40）が画素データの位置より小さい値です");
    add("bfSize 0", shaped([](BmpShape& s) { s.fileSize = 0; }), Expect::Refused, "（bfSize 0）");
    add("bfSize beyond the file", shaped([](BmpShape& s) { s.fileSize = 54 + 36 + 1; }), Expect::Refused,
        "ファイルが途中で切れています（bfSize 91、実際 90 バイト）");
    add("bfSize 0xFFFFFFFF", shaped([](BmpShape& s) { s.fileSize = 0xFFFFFFFFu; }), Expect::Refused,
        "（bfSize 4294967295、実際 90 バイト）");
    add("pixel data one byte short", shaped([](BmpShape& s) { s.pixelBytes = 35; }), Expect::Refused,
        "画素データが足りません（35 バイト、必要 36 バイト）");
    // Four one-byte pixels fill a row of 4 bytes, and three rows need 12.
    addRefusedNot24("8 bits, pixel data one byte short", shaped([](BmpShape& s) {
            s.bitCount = 8;
            s.pixelBytes = 11;
        }),
        "画素データが足りません（11 バイト、必要 12 バイト）");
    // The file has 95 bytes, but bfSize says 90. What lies behind bfSize is neither needed nor a
    // reason to refuse.
    add("bytes after the pixel data", shaped([](BmpShape& s) {
            s.pixelBytes = 36 + 5;
            s.fileSize = 54 + 36;
        }),
        Expect::Measure);

    // Files that are hardly bitmaps.
    add("0-byte file", {}, Expect::Refused, "ファイルが空です");
    add("1-byte file", {'B'}, Expect::Refused, "ファイルが短すぎます");
    add("file header only", cut(buildBitmap(rgb24Shape()), 14), Expect::Refused, "ファイルが短すぎます");
    add("headers only, no pixels", shaped([](BmpShape& s) { s.pixelBytes = 0; }), Expect::Refused,
        "画素データが足りません（0 バイト、必要 36 バイト）");
    return c;
}

// A snapshot for comparison: the file header by value, the two blocks by address. The addresses
// are compared but not followed.
struct Slot {
    BITMAPFILEHEADER header;
    const BITMAPINFO* info;
    const std::uint8_t* bits;
};

Slot imageSlot(const CImageProc& r) { return {r.m_bfImg, r.m_pbiImg, r.m_pBitsImg}; }
Slot template1Slot(const CImageProc& r) { return {r.m_bfTp1, r.m_pbiTp1, r.m_pBitsTp1}; }

void expectSameSlot(const Slot& before, const Slot& after) {
    EXPECT_EQ(std::memcmp(&before.header, &after.header, sizeof before.header), 0) << "file header changed";
    EXPECT_EQ(before.info, after.info) << "info block replaced";
    EXPECT_EQ(before.bits, after.bits) << "pixel block replaced";
}

// The four planes of a slot, S, B, G and R, kPlaneStride entries a column.
struct Planes {
    std::array<const std::int16_t*, 4> plane;
    int columns;
};

Planes imagePlanes(const CImageProc& r) {
    // The size of a plane counts entries, so dividing by the length of a column gives the number
    // of columns. The pointers are taken before a read and used again after it, so the planes have
    // to stay in place.
    return {{r.ImgS, r.ImgB, r.ImgG, r.ImgR}, kImagePlaneSize / kPlaneStride};
}

Planes template1Planes(const CImageProc& r) {
    return {{r.Tp1S, r.Tp1B, r.Tp1G, r.Tp1R}, kTemplatePlaneSize / kPlaneStride};
}

// Where a read puts a file's pixels: the first rows of the first columns of each plane.
struct Region {
    // The default of 0 × 0 excludes nothing, so a checksum with it covers the planes completely.
    int columns = 0, rows = 0;
};

// A 24-bit bottom-up file's pixels: where they start in the file, and how many.
struct FilePixels {
    std::uint32_t offset;
    int width, height, stride;
};

// A core header has 16-bit sizes at 18 and 20, the longer ones 32-bit sizes at 18 and 22. The
// stride rounds up to four bytes: width 5 gives (15 + 3) / 4 × 4 = 16. Nothing is validated, so
// the caller passes only files that the read is expected to accept.
FilePixels filePixels(const std::vector<std::uint8_t>& file) {
    const bool core = le32(file, 14) == 12;
    const int w = core ? le16(file, 18) : static_cast<std::int32_t>(le32(file, 18));
    const int h = core ? le16(file, 20) : static_cast<std::int32_t>(le32(file, 22));
    return {le32(file, 10), w, h, ((3 * w + 3) / 4) * 4};
}

Region regionOf(const std::vector<std::uint8_t>& file) {
    const FilePixels f = filePixels(file);
    return {f.width, f.height};
}

// A sum of the planes outside the region that changes with any one value there, and almost
// surely with more: a weight for each row and each column, all odd. The planes are too large
// to copy for every read of every case.
std::uint64_t checksumOutside(const Planes& p, Region skip) {
    // The weights are made once, on the first call, from a fixed start value, so sums taken before
    // and after a read are comparable.
    static const std::array<std::int16_t, kPlaneStride> rowWeight = [] {
        std::array<std::int16_t, kPlaneStride> w{};
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        for (auto& v : w) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // An odd weight is what makes a single change certain to show: a nonzero difference
            // times an odd number cannot become 0 modulo a power of two. An even weight could
            // shift the difference out of the sum.
            v = static_cast<std::int16_t>((state >> 48) | 1u);
        }
        return w;
    }();
    std::uint64_t sum = 0, columnWeight = 0x2545F4914F6CDD1Dull;
    for (const std::int16_t* plane : p.plane)
        for (int x = 0; x < p.columns; ++x) {
            const std::int16_t* column = plane + static_cast<std::size_t>(x) * kPlaneStride;
            // Unsigned, so that the sum may wrap. Each product of two 16-bit values still fits an
            // int, being at most 2^30.
            std::uint32_t s = 0;
            if (x < skip.columns) {
                // Starts below the rows that the read may write. The minimum keeps the start
                // within the column if the region is taller than that.
                for (int y = std::min(skip.rows, kPlaneStride); y < kPlaneStride; ++y)
                    s += static_cast<std::uint32_t>(column[y] * rowWeight[y]);
            } else {
                // The whole column, a fixed count the compiler can vectorise.
                for (int y = 0; y < kPlaneStride; ++y) s += static_cast<std::uint32_t>(column[y] * rowWeight[y]);
            }
            // The weight moves on at every column and is not reset between planes, so it depends
            // on position alone. Equal contents in two columns or two planes still count
            // differently, and swapping them changes the sum.
            columnWeight = columnWeight * 6364136223846793005ull + 1442695040888963407ull;
            sum += (columnWeight | 1u) * s;
        }
    return sum;
}

// The region a read writes holds the file's pixels.
void expectFilePixels(const Planes& p, const std::vector<std::uint8_t>& file) {
    static const char* names[] = {"S", "B", "G", "R"};
    const FilePixels f = filePixels(file);
    int differing = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            // Row 0 is the first stored row, the bottom of the picture, and it is also row 0 of
            // the planes: nothing is flipped. In the default 4 × 3 file, pixel (2, 1) is at 54 +
            // 12 + 6 = 72.
            const std::uint8_t* px = &file[f.offset + static_cast<std::size_t>(y) * f.stride + 3 * x];
            // The file stores blue, green, red. S is their plain sum, up to 765, which needs more
            // than a byte.
            const int expected[4] = {px[0] + px[1] + px[2], px[0], px[1], px[2]};
            const std::size_t i = static_cast<std::size_t>(x) * kPlaneStride + y;
            // Every difference is counted but only the first is described, so a wholly wrong plane
            // does not flood the log.
            for (int k = 0; k < 4; ++k)
                if (p.plane[k][i] != expected[k] && differing++ == 0)
                    ADD_FAILURE() << names[k] << " plane differs at (" << x << ", " << y << "): " << p.plane[k][i]
                                  << " instead of " << expected[k];
        }
    EXPECT_EQ(differing, 0);
}

void expectRefusal(const ScriptedPrompts& prompts, const std::string& path, const std::string& reason) {
    // The refusal is the last message; when a file is asked for, the request comes before it. The
    // assertion leaves only this helper, so the calling test goes on with its other checks.
    const auto messages = prompts.messages();
    ASSERT_FALSE(messages.empty()) << "refused without a message";
    const std::string& m = messages.back();
    EXPECT_NE(m.find(path), std::string::npos) << m;
    EXPECT_NE(m.find(reason), std::string::npos) << "message: " << m << "\nexpected reason: " << reason;
}

class BitmapHardening : public ::testing::Test {
protected:
    void SetUp() override {
        // The record keeps using prompts for later reads, so prompts is declared before rec and is
        // destroyed after it.
        rec = makeRecord(&prompts);
        // A bitmap already in each slot, planes filled, so that a refusal can be seen to keep them.
        const std::string before = writeBitmap24(dir, "before.bmp", 5, 4, [](int x, int y) { return texture(x, y, 9); });
        prompts.files = {before, before};
        rec->ReadProcessImage();
        rec->m_strTemp1Path = before;
        rec->ReadTemplate1();
        // Without a successful start the comparisons in the tests would prove nothing. The log is
        // then cleared so that its messages come only from the read under test.
        ASSERT_EQ(rec->m_bLoadOK, 1);
        prompts.log.clear();
    }

    TempDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<CImageProc> rec;
};

// One record serves all cases in turn. The slot a refusal must preserve is thus whatever the last
// accepted read left there, and the order of the table decides which file that is.
TEST_F(BitmapHardening, EachFormIsAcceptedOrRefusedForWhatItCanBeUsedFor) {
    int tried = 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ++tried;
        const std::string path = dir.file("case.bmp");
        writeFile(path, c.bytes);
        const bool display = c.expect != Expect::Refused;
        const bool image = c.expect == Expect::Measure || c.expect == Expect::ImageOnly;
        const bool tmpl = c.expect == Expect::Measure;

        // As the processing image: the planes take its pixels, or keep theirs.
        {
            const Slot slot = imageSlot(*rec);
            const Planes planes = imagePlanes(*rec);
            // The header is read only for files expected to be accepted; the empty and one-byte
            // files have no size fields to look at.
            const Region written = image ? regionOf(c.bytes) : Region{};
            const std::uint64_t kept = checksumOutside(planes, written);
            // The flag starts as the opposite of the expected result, so a read that never sets it
            // fails the check.
            rec->m_bLoadOK = image ? 0 : 1;
            prompts.log.clear();
            prompts.files = {path};
            rec->ReadProcessImage();
            // The chosen path is recorded even when the file is refused.
            EXPECT_EQ(rec->m_strPath, path);
            if (image) {
                EXPECT_EQ(rec->m_bLoadOK, 1);
                // The whole list is compared: the request for a file and nothing else, so a stray
                // warning on success would fail.
                EXPECT_EQ(prompts.messages(), std::vector<std::string>{msg::kChooseImage});
                EXPECT_EQ(std::memcmp(&rec->m_bfImg, c.bytes.data(), 14), 0);
                expectFilePixels(planes, c.bytes);
            } else {
                EXPECT_EQ(rec->m_bLoadOK, 0);
                expectRefusal(prompts, path, c.reason);
                expectSameSlot(slot, imageSlot(*rec));
            }
            // Both sums must leave out the same region. For a refused file it is empty, so the
            // planes have to be unchanged throughout.
            EXPECT_EQ(checksumOutside(planes, written), kept) << "the planes changed outside the file's pixels";
        }

        // As template 1.
        {
            const Slot slot = template1Slot(*rec);
            const Planes planes = template1Planes(*rec);
            const Region written = tmpl ? regionOf(c.bytes) : Region{};
            const std::uint64_t kept = checksumOutside(planes, written);
            rec->m_bLoadOK = tmpl ? 0 : 1;
            prompts.log.clear();
            // The template read takes its path from this member and asks for nothing, which is why
            // its log must stay empty on success.
            rec->m_strTemp1Path = path;
            rec->ReadTemplate1();
            if (tmpl) {
                EXPECT_EQ(rec->m_bLoadOK, 1);
                EXPECT_TRUE(prompts.log.empty());
                expectFilePixels(planes, c.bytes);
            } else {
                EXPECT_EQ(rec->m_bLoadOK, 0);
                expectRefusal(prompts, path, c.reason);
                expectSameSlot(slot, template1Slot(*rec));
            }
            EXPECT_EQ(checksumOutside(planes, written), kept) << "the planes changed outside the file's pixels";
        }

        // For display: the slot takes the file as it is; the planes and the load flag are not
        // the display's business.
        {
            const Slot slot = imageSlot(*rec);
            const Planes planes = imagePlanes(*rec);
            const std::uint64_t kept = checksumOutside(planes, Region{});
            // Unlike the measurement reads, the display read must leave the 1 standing even when
            // it refuses the file.
            rec->m_bLoadOK = 1;
            prompts.log.clear();
            prompts.files = {path};
            rec->ReadDisplayBitmap();
            EXPECT_EQ(rec->m_bLoadOK, 1);
            EXPECT_EQ(checksumOutside(planes, Region{}), kept) << "the display read changed the planes";
            if (display) {
                EXPECT_TRUE(prompts.messages().empty()) << prompts.messages().front();
                ASSERT_NE(rec->m_pbiImg, nullptr);
                EXPECT_EQ(std::memcmp(&rec->m_bfImg, c.bytes.data(), 14), 0);
                const std::uint32_t off = le32(c.bytes, 10), size = le32(c.bytes, 2);
                // The pixel block runs from bfOffBits to bfSize. For the file with five extra
                // bytes that is 90 - 54 = 36 bytes, so the extra ones are not compared.
                EXPECT_EQ(std::memcmp(rec->m_pBitsImg, c.bytes.data() + off, size - off), 0);
                const BITMAPINFOHEADER& h = rec->m_pbiImg->bmiHeader;
                // A core header has only 12 bytes and is widened in the slot, so it cannot match
                // byte for byte. The longer headers all begin with the same 40 bytes.
                if (le32(c.bytes, 14) != 12) {
                    EXPECT_EQ(std::memcmp(&h, c.bytes.data() + 14, 40), 0);
                }
                if (c.check) c.check(*rec);
            } else {
                expectRefusal(prompts, path, c.displayReason.empty() ? c.reason : c.displayReason);
                expectSameSlot(slot, imageSlot(*rec));
            }
        }
    }
    // Puts the number of cases run into the test report.
    RecordProperty("cases", tried);
}

// Reading must not hang on a named pipe nor take a folder for a file: both are refused with
// their reason, the slot kept.
TEST_F(BitmapHardening, AFolderOrANamedPipeIsNoBitmap) {
    const std::string fifo = dir.file("pipe.bmp");
    // Nobody writes to this pipe, so an ordinary blocking open for reading would wait without end
    // and the test would hang rather than fail.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A missing file is held to the same reason as the folder and the pipe.
    for (const std::string& path : {dir.path(), fifo, dir.file("missing.bmp")}) {
        SCOPED_TRACE(path);
        const Slot slot = imageSlot(*rec);
        prompts.log.clear();
        prompts.files = {path};
        rec->ReadProcessImage();
        EXPECT_EQ(rec->m_bLoadOK, 0);
        expectRefusal(prompts, path, "のファイルを開けません");
        expectSameSlot(slot, imageSlot(*rec));
    }
}

}  // namespace
}  // namespace zeprin::test
