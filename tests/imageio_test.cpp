// The picture reader: one picture stored in every accepted form, depth and layout reads to the
// same bytes; 16-bit samples round at the half; stored orientations land in plane order; each
// refusal names its reason, leaves the picture as it was and prints nothing.
#include <gtest/gtest.h>

#include <functional>

#include "formats/BitmapEncode.h"
#include "imageio/Picture.h"
#include "support/BitmapBuilder.h"
#include "support/PictureWriters.h"
#include "support/TestFiles.h"

namespace zeprin::internal {
namespace {

using test::Bgr;

constexpr int kW = 5, kH = 3;  // an odd width pads every bitmap row

// Keeps the low byte, so the colour formulas below may run past 255 and wrap: 257 becomes 1. It
// also takes masks and file fields apart byte by byte.
std::uint8_t u8(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Fills the pixels row by row from plane row 0, which is the bottom of the picture, in B, G, R
// order. A grey picture keeps the blue value alone, so its colour function must return three equal
// channels.
Picture makePicture(bool grey, const std::function<Bgr(int x, int y)>& colour) {
    Picture p;
    p.width = kW;
    p.height = kH;
    p.grey = grey;
    p.channels = grey ? 1 : 3;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Bgr c = colour(x, y);
            if (grey) p.pixels.push_back(c.b);
            else p.pixels.insert(p.pixels.end(), {c.b, c.g, c.r});
        }
    return p;
}

// Reads a pixel back in plane coordinates. A one-channel picture answers with its value three
// times, so the writers below need no separate path for grey. The coordinates must lie inside the
// picture.
Bgr at(const Picture& p, int x, int y) {
    const std::uint8_t* q = p.pixels.data() + (static_cast<std::size_t>(y) * p.width + x) * p.channels;
    return p.channels == 1 ? Bgr{q[0], q[0], q[0]} : Bgr{q[0], q[1], q[2]};
}

bool same(Bgr a, Bgr b) { return a.b == b.b && a.g == b.g && a.r == b.r; }

// Fifteen colours: fits a 4-bit table.
const Picture kColour = makePicture(false, [](int x, int y) {
    // The products wrap differently in each channel, so exchanged channels, rows or columns show
    // up. At (4, 2) blue is 212 + 34 + 11 = 257, kept as 1, green is 458, kept as 202, and red is
    // 401, kept as 145.
    return Bgr{u8(x * 53 + y * 17 + 11), u8(x * 29 + y * 71 + 200), u8(x * 97 + y * 5 + 3)};
});
// Two colours: all a 1-bit table holds.
const Picture kTwoColours = makePicture(false, [](int x, int y) {
    // A checkerboard whose two colours differ in every channel, and whose channels differ among
    // themselves, so a swapped index or channel order cannot pass.
    return (x + y) % 2 ? Bgr{12, 200, 34} : Bgr{250, 5, 99};
});
// Channels of 0 and 255 only: exact through 5- and 6-bit masks.
const Picture kFullScale = makePicture(false, [](int x, int y) {
    // Each channel follows its own pattern: blue a checkerboard, green pairs of columns, red every
    // third diagonal step. A mask applied to the wrong channel therefore changes the picture.
    return Bgr{u8(((x + y) & 1) * 255), u8(((x >> 1) & 1) * 255), u8((x + 2 * y) % 3 == 0 ? 255 : 0)};
});
// Steps of 64 across and 40 up, held at 255 from 256 on, as at x = 4. The fifteen pixels share
// twelve distinct values, few enough for a 4-bit table.
Bgr greyAt(int x, int y) {
    const auto v = static_cast<std::uint8_t>(std::min(255, x * 64 + y * 40));
    return Bgr{v, v, v};
}
const Picture kGrey = makePicture(true, greyAt);
// The same greys in a bitmap's colour table: the file stores colours, all of them grey.
const Picture kGreyTable = makePicture(false, greyAt);

// Collects the distinct colours in the order they first appear, from plane row 0 upwards. The size
// is not limited here: the caller must pick a picture whose colours fit the depth, two for 1 bit
// and sixteen for 4.
std::vector<Bgr> tableOf(const Picture& p) {
    std::vector<Bgr> table;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (std::none_of(table.begin(), table.end(), [&](Bgr c) { return same(c, at(p, x, y)); }))
                table.push_back(at(p, x, y));
    return table;
}

// The colour must be in the table; one that is not would give table.size(), an index past the end.
// Tables made by tableOf from the same picture meet this.
std::uint32_t indexOf(const std::vector<Bgr>& table, Bgr c) {
    return static_cast<std::uint32_t>(
        std::find_if(table.begin(), table.end(), [&](Bgr t) { return same(t, c); }) - table.begin());
}

// A channel value under a contiguous mask, as a writer scales it.
std::uint32_t underMask(std::uint32_t mask, std::uint8_t v) {
    // Scales 0–255 to the mask's own range, rounding to nearest, then moves it into place. For
    // 0x07E0 the shift is 5 and the range 63, so 255 gives 63 << 5 = 0x07E0 and 128 gives 8191 /
    // 255 = 32. The mask must not be zero, for which __builtin_ctz has no defined result.
    const int shift = __builtin_ctz(mask);
    return ((v * (mask >> shift) + 127) / 255) << shift;
}

// masks: red, green, blue; none for BI_RGB.
std::vector<std::uint8_t> bitmapOf(const Picture& p, int bits, std::vector<std::uint32_t> masks, bool topDown) {
    // Only depths below 16 store indices. For the others the table stays empty, which also makes
    // the header's colour count 0.
    const std::vector<Bgr> table = bits < 16 ? tableOf(p) : std::vector<Bgr>{};
    std::vector<RGBQUAD> colours;
    for (Bgr c : table) colours.push_back({c.b, c.g, c.r, 0});
    const bool bitfields = !masks.empty();
    // The masks go where a colour table would stand, as four-byte entries. Blue is the first byte
    // of an RGBQUAD, so the low byte of the mask goes there and the file holds each mask as a
    // little-endian number.
    for (std::uint32_t m : masks)
        colours.push_back({u8(m), u8(m >> 8), u8(m >> 16), u8(m >> 24)});
    // The masks that BI_RGB implies are filled in only now, after the colour entries were built.
    // Done earlier, they would be written to the file as if it were BI_BITFIELDS.
    if (!bitfields) masks = bits == 16 ? std::vector<std::uint32_t>{0x7C00, 0x03E0, 0x001F}
                                       : std::vector<std::uint32_t>{0xFF0000, 0xFF00, 0xFF};
    // The buffer starts at zero for two reasons: the padding at the end of a row is then zero, and
    // the packed indices below are added with |=.
    const auto stride = static_cast<std::size_t>(bitmapStride(p.width, bits));
    std::vector<std::uint8_t> pixels(stride * p.height, 0);
    for (int s = 0; s < p.height; ++s) {
        std::uint8_t* row = pixels.data() + s * stride;
        for (int x = 0; x < p.width; ++x) {
            // s counts rows as stored. Bottom-up storage matches plane order, while top-down
            // starts with the highest plane row: of three rows, stored row 0 is plane row 2.
            const Bgr c = at(p, x, topDown ? p.height - 1 - s : s);
            if (bits < 16) {
                // The leftmost pixel takes the highest bits of its byte. With 4 bits, x = 0 shifts
                // by 4 and x = 1 by 0, both in byte 0; with 1 bit, x = 3 shifts by 8 - 1 - 3 = 4.
                // With 8 bits the shift is 0.
                row[x * bits / 8] |= static_cast<std::uint8_t>(indexOf(table, c) << (8 - bits - x * bits % 8));
            } else if (bits == 24) {
                row[3 * x] = c.b;
                row[3 * x + 1] = c.g;
                row[3 * x + 2] = c.r;
            } else {
                // Bits outside the masks carry no colour.
                const std::uint32_t v = underMask(masks[0], c.r) | underMask(masks[1], c.g) | underMask(masks[2], c.b) |
                                        (bits == 32 && !bitfields ? 0xAB000000u : 0u);
                // Pixels of 16 and 32 bits are stored low byte first, whatever the byte order of
                // the machine running the test.
                for (int i = 0; i < bits / 8; ++i) row[x * bits / 8 + i] = u8(v >> (8 * i));
            }
        }
    }
    // A negative height is how a bitmap header says that its rows run from the top. The colour
    // count is the real table size, so a 4-bit file of fifteen colours carries fifteen entries and
    // not sixteen.
    BITMAPINFOHEADER h{40, p.width, topDown ? -p.height : p.height, 1, static_cast<std::uint16_t>(bits),
                       bitfields ? BI_BITFIELDS : BI_RGB, static_cast<std::uint32_t>(pixels.size()), 0, 0,
                       static_cast<std::uint32_t>(table.size()), 0};
    return encodeBitmap(h, colours, pixels);
}

// The picture's samples as PNG and TIFF store them, first row at the top: grey, or red, green,
// blue; any further sample is an alpha of no meaning. Wide samples are v × 257, exact in 8 bits.
test::SampleFn samplesOf(const Picture& p, bool wide, bool zeroIsWhite = false) {
    // The picture is captured by reference and must outlive the returned function. The callers
    // pass it straight to a writer, while the picture still exists.
    return [&p, wide, zeroIsWhite](int c, int r, int s) {
        // The writers ask for rows from the top, the picture counts them from the bottom: of three
        // rows, r = 0 is plane row 2.
        const Bgr px = at(p, c, p.height - 1 - r);
        const int colours = p.grey ? 1 : 3;
        // Samples past the colours get a value that varies from pixel to pixel, so a reader that
        // blends alpha or takes it for a colour gives a different picture.
        std::uint32_t v = s >= colours ? u8(c * 71 + r * 13 + 5) : p.grey || s == 2 ? px.b : s == 1 ? px.g : px.r;
        // Inverting before widening gives the same as inverting the wide sample: 40 becomes 215,
        // and 215 × 257 = 55255 = 65535 - 40 × 257. The alpha is left as it is.
        if (zeroIsWhite && s < colours) v = 255 - v;
        return wide ? v * 257 : v;
    };
}

std::vector<std::uint8_t> pngOf(const Picture& p, int colourType, int depth, bool interlaced = false) {
    test::PngForm form{colourType, depth, interlaced, {}, {}};
    // Other colour types store channel values and can use samplesOf. A palette file stores table
    // indices, so it needs its own table and sample function below.
    if (colourType != PNG_COLOR_TYPE_PALETTE) return test::writePng(p.width, p.height, form, samplesOf(p, depth == 16));
    const std::vector<Bgr> table = tableOf(p);
    for (Bgr c : table) form.palette.push_back({c.r, c.g, c.b});
    // Half the table gets an alpha entry, seven of fifteen colours, since PNG lets this list be
    // shorter than the palette. The expected picture has the plain colours, so blending with any
    // background would fail.
    form.transparency.assign(table.size() / 2, 128);  // alpha, ignored
    return test::writePng(p.width, p.height, form, [&p, table](int c, int r, int) {
        return indexOf(table, at(p, c, p.height - 1 - r));
    });
}

// Takes the form by value, so the caller can go on changing its own copy between cases.
// Photometric and sample count are adjusted here to suit the picture.
std::vector<std::uint8_t> tiffOf(const Picture& p, test::TiffForm form) {
    // Only RGB is replaced for a grey picture; a form that asks for zero as white keeps that
    // choice, and samplesOf then inverts the values.
    if (p.grey && form.photometric == PHOTOMETRIC_RGB) form.photometric = PHOTOMETRIC_MINISBLACK;
    // The count includes the extra samples: grey with alpha makes 2, RGB with alpha 4.
    form.samples = static_cast<std::uint16_t>((p.grey ? 1 : 3) + form.extraSamples);
    return test::writeTiff(p.width, p.height, form,
                           samplesOf(p, form.bits == 16, form.photometric == PHOTOMETRIC_MINISWHITE));
}

// The expected picture is held by reference, so it must be one of the constants above and not a
// temporary.
struct FormCase {
    std::string name;
    std::vector<std::uint8_t> file;
    const Picture& expected;
};

// Builds the whole list before any reading starts. Each case pairs a file with the picture it was
// made from, and the name ends up in the failure trace.
std::vector<FormCase> everyForm() {
    std::vector<FormCase> cases;
    // The picture must survive its depth without loss: two colours for 1 bit, and channels of 0
    // and 255 for 16 bits, where other values would come back rounded.
    struct BitmapKind {
        const char* name;
        int bits;
        std::vector<std::uint32_t> masks;
        const Picture& picture;
    };
    // The grey tables read as one value a pixel yet expect kGreyTable, which holds three;
    // expectPicture allows for this. The last kind puts red in the top byte, so a reader that
    // assumes the usual 32-bit layout fails.
    const BitmapKind bitmaps[] = {
        {"BMP 1", 1, {}, kTwoColours},
        {"BMP 4", 4, {}, kColour},
        {"BMP 8", 8, {}, kColour},
        {"BMP 4 grey table", 4, {}, kGreyTable},
        {"BMP 8 grey table", 8, {}, kGreyTable},
        {"BMP 16 (5-5-5)", 16, {}, kFullScale},
        {"BMP 16 masks 5-6-5", 16, {0xF800, 0x07E0, 0x001F}, kFullScale},
        {"BMP 24", 24, {}, kColour},
        {"BMP 32", 32, {}, kColour},
        {"BMP 32 masks in the high bytes", 32, {0xFF000000, 0x00FF0000, 0x0000FF00}, kColour},
    };
    for (bool topDown : {false, true})
        for (const BitmapKind& k : bitmaps)
            cases.push_back({std::string(k.name) + (topDown ? " top-down" : " bottom-up"),
                             bitmapOf(k.picture, k.bits, k.masks, topDown), k.picture});

    // The 16-bit files hold v × 257, which reads back as exactly v, so both depths share one
    // expected picture.
    for (int depth : {8, 16}) {
        const std::string d = " " + std::to_string(depth);
        cases.push_back({"PNG grey" + d, pngOf(kGrey, PNG_COLOR_TYPE_GRAY, depth), kGrey});
        cases.push_back({"PNG grey + alpha" + d, pngOf(kGrey, PNG_COLOR_TYPE_GRAY_ALPHA, depth), kGrey});
        cases.push_back({"PNG RGB" + d, pngOf(kColour, PNG_COLOR_TYPE_RGB, depth), kColour});
        cases.push_back({"PNG RGBA" + d, pngOf(kColour, PNG_COLOR_TYPE_RGB_ALPHA, depth), kColour});
    }
    // Two colours fit each palette depth, but the fifteen of kColour need at least 4 bits. At 2
    // bits a row is 10 bits, so its last byte is only partly used.
    cases.push_back({"PNG palette 1", pngOf(kTwoColours, PNG_COLOR_TYPE_PALETTE, 1), kTwoColours});
    cases.push_back({"PNG palette 2", pngOf(kTwoColours, PNG_COLOR_TYPE_PALETTE, 2), kTwoColours});
    cases.push_back({"PNG palette 4", pngOf(kColour, PNG_COLOR_TYPE_PALETTE, 4), kColour});
    cases.push_back({"PNG palette 8", pngOf(kColour, PNG_COLOR_TYPE_PALETTE, 8), kColour});
    // At 5 × 3 one of the seven interlace passes is empty: the third starts at row 4, below the
    // picture. The reader has to step over it and still place the other passes.
    cases.push_back({"PNG interlaced RGB 8", pngOf(kColour, PNG_COLOR_TYPE_RGB, 8, true), kColour});
    cases.push_back({"PNG interlaced grey 16", pngOf(kGrey, PNG_COLOR_TYPE_GRAY, 16, true), kGrey});
    cases.push_back({"PNG interlaced palette 4", pngOf(kColour, PNG_COLOR_TYPE_PALETTE, 4, true), kColour});

    using F = test::TiffForm;
    // Deflate has two codes in TIFF for the same kind of data, and files with either must read.
    const std::pair<const char*, std::uint16_t> compressions[] = {{"none", COMPRESSION_NONE},
                                                                  {"LZW", COMPRESSION_LZW},
                                                                  {"Deflate", COMPRESSION_ADOBE_DEFLATE},
                                                                  {"Deflate (old code)", COMPRESSION_DEFLATE},
                                                                  {"PackBits", COMPRESSION_PACKBITS}};
    for (const auto& [name, compression] : compressions) {
        // A fresh form for each compression, since bits is raised to 16 below and would otherwise
        // carry over into the next round's 8-bit cases.
        F form;
        form.compression = compression;
        cases.push_back({std::string("TIFF grey 8 ") + name, tiffOf(kGrey, form), kGrey});
        cases.push_back({std::string("TIFF RGB 8 ") + name, tiffOf(kColour, form), kColour});
        form.bits = 16;
        cases.push_back({std::string("TIFF RGB 16 ") + name, tiffOf(kColour, form), kColour});
    }
    F f;
    f.bits = 16;
    f.compression = COMPRESSION_LZW;
    // The predictor stores each sample as its difference from the one before it in the row. It
    // must be undone on the full 16 bits, before the samples are narrowed to 8.
    f.predictor = PREDICTOR_HORIZONTAL;
    cases.push_back({"TIFF grey 16 LZW with predictor", tiffOf(kGrey, f), kGrey});
    cases.push_back({"TIFF RGB 16 LZW with predictor", tiffOf(kColour, f), kColour});
    // From here f is changed step by step, and what one case sets stays for the next until f is
    // reset. A new case belongs after a reset unless it wants the settings above it.
    f = F{};
    f.extraSamples = 1;
    cases.push_back({"TIFF grey + alpha 8", tiffOf(kGrey, f), kGrey});
    cases.push_back({"TIFF RGBA 8", tiffOf(kColour, f), kColour});
    // The extra sample set above stays, so here the alpha is a plane of its own, which the reader
    // must leave out.
    f.planar = PLANARCONFIG_SEPARATE;
    f.bits = 16;
    cases.push_back({"TIFF RGBA 16 separate planes", tiffOf(kColour, f), kColour});
    cases.push_back({"TIFF grey + alpha 16 separate planes", tiffOf(kGrey, f), kGrey});
    f = F{};
    f.photometric = PHOTOMETRIC_MINISWHITE;
    cases.push_back({"TIFF grey 8 zero is white", tiffOf(kGrey, f), kGrey});
    f.bits = 16;
    cases.push_back({"TIFF grey 16 zero is white", tiffOf(kGrey, f), kGrey});
    f = F{};
    // TIFF tile sides are multiples of 16, so one tile is larger than the 5 × 3 picture and its
    // surplus must be dropped on reading.
    f.tile = 16;
    f.compression = COMPRESSION_ADOBE_DEFLATE;
    cases.push_back({"TIFF RGB 8 tiled", tiffOf(kColour, f), kColour});
    // Tiling and Deflate stay on, so each colour now has its own compressed tile.
    f.planar = PLANARCONFIG_SEPARATE;
    cases.push_back({"TIFF RGB 8 tiled separate planes", tiffOf(kColour, f), kColour});
    f = F{};
    f.bigEndian = true;
    f.bits = 16;
    cases.push_back({"TIFF RGB 16 big-endian", tiffOf(kColour, f), kColour});
    f.compression = COMPRESSION_LZW;
    f.predictor = PREDICTOR_HORIZONTAL;
    cases.push_back({"TIFF grey 16 big-endian LZW with predictor", tiffOf(kGrey, f), kGrey});
    f = F{};
    // More rows than the picture has, so that everything lies in a single strip.
    f.rowsPerStrip = 1000;
    f.compression = COMPRESSION_PACKBITS;
    cases.push_back({"TIFF RGB 8 one strip", tiffOf(kColour, f), kColour});
    return cases;
}

// Compares through bgrOf, which gives three bytes a pixel for grey and colour alike, so a
// difference in channels alone passes. The grey flag is compared separately: it is false for a
// bitmap with a grey table, even though that is held in one channel.
void expectPicture(const Picture& got, const Picture& expected) {
    EXPECT_EQ(got.width, expected.width);
    EXPECT_EQ(got.height, expected.height);
    EXPECT_EQ(got.grey, expected.grey);
    EXPECT_EQ(bgrOf(got), bgrOf(expected));
}

TEST(PictureReader, SamePictureInEveryFormAndLayout) {
    for (const FormCase& c : everyForm()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        Picture got;
        std::string reason;
        // The capture spans only the decoding and is closed before the ASSERT below, which leaves
        // the test on failure and would otherwise leave the capture open. Libraries that print
        // their own warnings would show up here.
        testing::internal::CaptureStderr();
        const bool ok = decodePicture(c.file, got, reason);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(ok) << reason;
        expectPicture(got, c.expected);
    }
}

// A bitmap is held as one channel when its colour table is all grey. A 24-bit bitmap of the same
// greys keeps three: the pixels themselves are not searched for colour.
TEST(PictureReader, PicturesWithoutColourAreHeldAsOneValueAPixel) {
    const test::SampleFn grey = [](int c, int r, int) { return static_cast<std::uint32_t>(c * 40 + r * 7); };
    test::TiffForm tiffGrey;
    tiffGrey.photometric = PHOTOMETRIC_MINISBLACK;
    tiffGrey.samples = 1;
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        int channels;
    } cases[] = {
        {"BMP 8 grey table", bitmapOf(kGreyTable, 8, {}, false), 1},
        {"BMP 8 colour table", bitmapOf(kColour, 8, {}, false), 3},
        {"BMP 24 of greys", bitmapOf(kGreyTable, 24, {}, false), 3},
        {"PNG grey", test::writePng(kW, kH, {PNG_COLOR_TYPE_GRAY, 8, false, {}, {}}, grey), 1},
        {"TIFF grey", test::writeTiff(kW, kH, tiffGrey, grey), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture got;
        std::string reason;
        ASSERT_TRUE(decodePicture(c.file, got, reason)) << reason;
        EXPECT_EQ(got.channels, c.channels);
        // The buffer must shrink with the channels: 15 bytes for a grey picture, 45 for a colour
        // one.
        EXPECT_EQ(got.pixels.size(), static_cast<std::size_t>(kW) * kH * c.channels);
    }
}

TEST(PictureReader, SixteenBitSamplesRoundHalfUp) {
    // v × 255 / 65535 is never exactly a half: 257k + 128 is the last value rounded down to k.
    const std::vector<std::uint32_t> wide = {0, 128, 129, 25828, 25829, 65406, 65407, 65535};
    // The pairs sit on either side of a step: 25828 = 257 × 100 + 128 gives 100.498, so 100, and
    // 25829 gives 100.502, so 101. The same holds for 128 and 129 around 0.5, and for 65406 and
    // 65407 around 254.5.
    const std::vector<std::uint8_t> narrow = {0, 0, 1, 100, 101, 254, 255, 255};
    const int n = static_cast<int>(wide.size());
    // One row with one value a column, the same in every channel.
    const test::SampleFn sample = [&](int c, int, int) { return wide[c]; };
    test::TiffForm rgb;
    rgb.bits = 16;
    // Values such as 129 have two different bytes, so a wrong byte order shows: 0x0081 read as
    // 0x8100 would give 128 instead of 1.
    rgb.bigEndian = true;
    // Copied after the depth and byte order are set, so the grey form shares both.
    test::TiffForm grey = rgb;
    grey.photometric = PHOTOMETRIC_MINISBLACK;
    grey.samples = 1;
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        bool grey;
    } cases[] = {
        {"PNG grey", test::writePng(n, 1, {PNG_COLOR_TYPE_GRAY, 16, false, {}, {}}, sample), true},
        {"PNG RGB", test::writePng(n, 1, {PNG_COLOR_TYPE_RGB, 16, false, {}, {}}, sample), false},
        {"TIFF grey", test::writeTiff(n, 1, grey, sample), true},
        {"TIFF RGB", test::writeTiff(n, 1, rgb, sample), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture got;
        std::string reason;
        ASSERT_TRUE(decodePicture(c.file, got, reason)) << reason;
        EXPECT_EQ(got.grey, c.grey);
        const std::vector<std::uint8_t> bgr = bgrOf(got);
        // Stops the case before the loop indexes the bytes, should the size be wrong.
        ASSERT_EQ(bgr.size(), narrow.size() * 3);
        for (int x = 0; x < n; ++x) {
            EXPECT_EQ(bgr[3 * x], narrow[x]) << "v = " << wide[x];
            EXPECT_EQ(bgr[3 * x + 1], narrow[x]);
            EXPECT_EQ(bgr[3 * x + 2], narrow[x]);
        }
    }
}

TEST(PictureReader, TiffOrientationsLandInPlaneOrder) {
    // The picture seen upright: top row A B C, bottom row D E F. Each orientation stores it
    // differently; the rows below are as stored, first row first.
    const struct {
        std::uint16_t orientation;
        std::vector<std::string> stored;
    } cases[] = {
        {ORIENTATION_TOPLEFT, {"ABC", "DEF"}}, {ORIENTATION_TOPRIGHT, {"CBA", "FED"}},
        {ORIENTATION_BOTRIGHT, {"FED", "CBA"}}, {ORIENTATION_BOTLEFT, {"DEF", "ABC"}},
        {ORIENTATION_LEFTTOP, {"AD", "BE", "CF"}}, {ORIENTATION_RIGHTTOP, {"CF", "BE", "AD"}},
        {ORIENTATION_RIGHTBOT, {"FC", "EB", "DA"}}, {ORIENTATION_LEFTBOT, {"DA", "EB", "FC"}},
    };
    // Turns A to F into 10 to 60, so each pixel can be told from the others.
    const auto grey = [](char letter) { return static_cast<std::uint8_t>(10 * (letter - 'A' + 1)); };
    std::vector<std::uint8_t> expected;
    // Plane order starts at the bottom, so D E F comes before A B C. Each value appears three
    // times because the result is compared through bgrOf.
    for (char letter : std::string("DEFABC")) expected.insert(expected.end(), 3, grey(letter));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        test::TiffForm form;
        form.photometric = PHOTOMETRIC_MINISBLACK;
        form.samples = 1;
        form.orientation = c.orientation;
        // The stored size comes from the strings: the last four orientations are stored 2 wide and
        // 3 high but must still read as 3 × 2. With ORIENTATION_RIGHTTOP, for example, the first
        // stored row is the right column from the top down, C F.
        const auto file = test::writeTiff(static_cast<int>(c.stored[0].size()), static_cast<int>(c.stored.size()), form,
                                          [&](int col, int row, int) { return grey(c.stored[row][col]); });
        Picture got;
        std::string reason;
        ASSERT_TRUE(decodePicture(file, got, reason)) << reason;
        EXPECT_EQ(got.width, 3);
        EXPECT_EQ(got.height, 2);
        EXPECT_EQ(bgrOf(got), expected);
    }
}

TEST(PictureReader, LargestSideIsAccepted) {
    const test::SampleFn sample = [](int c, int r, int) { return static_cast<std::uint32_t>((c + r) & 0xFF); };
    // Each side is tried at its limit with the other at 1, which tests the bound without a picture
    // of 16384 × 16384 pixels.
    for (auto [w, h] : {std::pair{kPictureMaxSide, 1}, std::pair{1, kPictureMaxSide}}) {
        Picture got;
        std::string reason;
        ASSERT_TRUE(decodePicture(test::writePng(w, h, {PNG_COLOR_TYPE_GRAY, 8, false, {}, {}}, sample), got, reason))
            << reason;
        EXPECT_EQ(got.width, w);
        EXPECT_EQ(got.height, h);
        EXPECT_EQ(got.pixels[w - 1], (w + h - 2) & 0xFF);  // the last stored pixel: plane row 0, right
    }
}

// The checksum PNG puts after each chunk, one bit at a time. 0u - (c & 1u) is all ones when the
// low bit is set and zero otherwise, so the polynomial is applied without a branch.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A PNG whose header says width × height over the pixels of a 1 × 1 picture, its CRC correct.
std::vector<std::uint8_t> pngClaiming(std::uint32_t width, std::uint32_t height) {
    // Starts from a valid file and changes only the header, so the reader meets the claimed size
    // before it can find that the pixels are too few.
    auto file = test::writePng(1, 1, {PNG_COLOR_TYPE_GRAY, 8, false, {}, {}}, [](int, int, int) { return 7u; });
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = u8(v >> (24 - 8 * i));
    };
    // The offsets follow from the PNG layout: 8 bytes of signature, 4 of length and 4 of chunk
    // type put the width at 16 and the height at 20, both high byte first.
    put32(16, width);
    put32(20, height);
    // Must come after both sizes are written. The checksum covers the chunk type and its 13 data
    // bytes, 17 from offset 12, and stands right behind them at 29. A wrong one would have the
    // file refused as damaged instead of for its size.
    put32(29, crc32(file.data() + 12, 17));
    return file;
}

// A grey TIFF written by hand with its directory before the pixels, so that a file short of
// pixels keeps its directory; pixelBytes of the width × height are there.
std::vector<std::uint8_t> tiffDirectoryFirst(std::uint32_t width, std::uint32_t height, std::uint32_t pixelBytes) {
    const std::uint16_t entries = 8;
    // 8 bytes of header, 2 for the entry count, 12 for each entry and 4 for the link to a next
    // directory: 8 + 2 + 96 + 4 = 110. The entry count must match the calls to entry below, or
    // this offset and the directory are both wrong.
    const std::uint32_t pixelsAt = 8 + 2 + 12 * entries + 4;
    std::vector<std::uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0, u8(entries), 0};
    // Writes one value, low byte first. A SHORT takes the first two bytes of the value field, so
    // the same layout serves both types.
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        const std::uint8_t e[12] = {u8(tag), u8(tag >> 8), u8(type), 0, 1, 0, 0, 0,
                                    u8(value), u8(value >> 8), u8(value >> 16), u8(value >> 24)};
        f.insert(f.end(), e, e + 12);
    };
    // TIFF wants the entries in ascending order of tag, and these are; a new one has to go in its
    // place.
    entry(TIFFTAG_IMAGEWIDTH, TIFF_LONG, width);
    entry(TIFFTAG_IMAGELENGTH, TIFF_LONG, height);
    entry(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 8);
    entry(TIFFTAG_COMPRESSION, TIFF_SHORT, COMPRESSION_NONE);
    entry(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISBLACK);
    entry(TIFFTAG_STRIPOFFSETS, TIFF_LONG, pixelsAt);
    entry(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, height);
    // States the full size whatever pixelBytes is, which is how the file promises more than it
    // holds. For 16000 × 16000 that is 256000000, still within 32 bits.
    entry(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, width * height);
    // A zero link ends the list of directories.
    f.insert(f.end(), 4, 0);
    for (std::uint32_t i = 0; i < pixelBytes; ++i) f.push_back(u8(i * 7));
    return f;
}

// Works on a copy, so one file can be cut in several ways. The size must not exceed the file's, as
// resize would then append zeros.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> file, std::size_t size) {
    file.resize(size);
    return file;
}

TEST(PictureReader, RefusalsNameTheirReason) {
    // Takes the top byte of a multiplicative hash. Such pixels hardly compress, so a PNG cut at
    // half its length loses pixel data and not just its end.
    const test::SampleFn noise = [](int c, int r, int s) { return static_cast<std::uint32_t>((c * 131 + r * 71 + s * 29) * 2654435761u >> 24); };
    const auto bigPng = test::writePng(40, 30, {PNG_COLOR_TYPE_RGB, 8, false, {}, {}}, noise);
    const auto bigTiff = test::writeTiff(40, 30, test::TiffForm{}, noise);
    const auto bigBmp = bitmapOf(kColour, 24, {}, false);
    auto badCrc = pngOf(kColour, PNG_COLOR_TYPE_RGB, 8);
    // Byte 17 belongs to the width, which becomes 65541 while the checksum stays the old one. The
    // expected reason is damage, so the checksum has to be judged before the size.
    badCrc[17] ^= 1;

    using F = test::TiffForm;
    // Unlike tiffOf, this passes the form on unchanged, so each case sets its own photometric and
    // sample count, even ones that do not suit a reader.
    const auto tiff = [](F f, int w = 4, int h = 3) {
        return test::writeTiff(w, h, f, [](int c, int r, int) { return static_cast<std::uint32_t>(c + r); });
    };
    F jpeg;
    jpeg.compression = COMPRESSION_JPEG;
    // JPEG codes pixels in blocks of 8 rows, so a strip's height is given as a multiple of 8.
    jpeg.rowsPerStrip = 8;
    F oneBit;
    oneBit.photometric = PHOTOMETRIC_MINISBLACK;
    oneBit.samples = 1;
    oneBit.bits = 1;
    // Copies of oneBit inherit a single grey sample, and each then changes what its own refusal is
    // about.
    F floating = oneBit;
    floating.bits = 32;
    floating.sampleFormat = SAMPLEFORMAT_IEEEFP;
    F palette = oneBit;
    palette.bits = 8;
    palette.photometric = PHOTOMETRIC_PALETTE;
    F fiveSamples;
    fiveSamples.samples = 5;
    // Three colours and two extra samples, which makes the count of 5 consistent in itself.
    fiveSamples.extraSamples = 2;
    F cmyk;
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    cmyk.samples = 4;
    F wideGrey = oneBit;
    wideGrey.bits = 8;
    wideGrey.rowsPerStrip = 1;
    test::BmpShape rle;
    rle.bitCount = 8;
    rle.compression = BI_RLE8;
    test::BmpShape wideBmp;
    wideBmp.width = kPictureMaxSide + 1;
    wideBmp.height = 1;
    test::BmpShape widerBmp = wideBmp;
    // Copies the single row of wideBmp but goes far past the limit; the expected text must give
    // this width and not a general complaint.
    widerBmp.width = 40000;
    widerBmp.pixelBytes = 16;
    test::BmpShape manyPlanes;
    manyPlanes.planes = 30000;
    test::BmpShape shortTable;
    shortTable.bitCount = 8;
    shortTable.clrUsed = 2;
    shortTable.paletteEntries = 2;
    // Every pixel byte is 200 while the table has entries 0 and 1, which are the numbers the
    // expected text names.
    shortTable.fill = 200;
    const test::SampleFn zero = [](int, int, int) { return 0u; };

    // Shared by the PNG, TIFF and BMP cases, so the three formats must use the same words. The
    // limit is written out in the text, so a change of kPictureMaxSide needs a change here too.
    const std::string tooLarge = "大きすぎます（16385 × 1、最大 16384 × 16384）";
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        std::string reason;  // the whole reason, or its start when it ends in "…"
    } cases[] = {
        {"empty", {}, "ファイルが空です"},
        {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "画像ファイルの形式がわかりません（BMP、PNG、TIFF のどれでもありません）"},
        {"PNG signature cut", cut(bigPng, 5), "ファイルが途中で切れています"},
        {"PNG cut in the pixels", cut(bigPng, bigPng.size() / 2), "ファイルが途中で切れています"},
        {"PNG whose header claims more than its pixels can hold", pngClaiming(16000, 16000), "ファイルが途中で切れています"},
        {"PNG with a damaged header", badCrc, "PNG ファイルが壊れています（…"},
        {"PNG grey 4", test::writePng(4, 3, {PNG_COLOR_TYPE_GRAY, 4, false, {}, {}}, zero), "PNG の 4 ビットグレーには対応していません"},
        {"PNG grey 1", test::writePng(4, 3, {PNG_COLOR_TYPE_GRAY, 1, false, {}, {}}, zero), "PNG の 1 ビットグレーには対応していません"},
        {"PNG too wide", test::writePng(kPictureMaxSide + 1, 1, {PNG_COLOR_TYPE_GRAY, 8, false, {}, {}}, zero), tooLarge},
        {"PNG too tall", pngClaiming(1, kPictureMaxSide + 1), "大きすぎます（1 × 16385、最大 16384 × 16384）"},
        {"TIFF header cut", cut(bigTiff, 6), "ファイルが途中で切れています"},
        {"TIFF cut before its directory", cut(bigTiff, bigTiff.size() / 2), "ファイルが途中で切れています"},
        {"TIFF cut in the pixels", tiffDirectoryFirst(40, 30, 1100), "ファイルが途中で切れています"},
        {"TIFF whose header claims more than the file can hold", tiffDirectoryFirst(16000, 16000, 100), "ファイルが途中で切れています"},
        {"TIFF JPEG", tiff(jpeg), "TIFF の JPEG 圧縮には対応していません"},
        {"TIFF 1 bit", tiff(oneBit), "TIFF の 1 ビットのサンプルには対応していません（8 または 16 ビット）"},
        {"TIFF floating point", tiff(floating), "TIFF の浮動小数点のサンプルには対応していません"},
        {"TIFF palette", tiff(palette), "TIFF の色形式（パレット）には対応していません"},
        {"TIFF CMYK", tiff(cmyk), "TIFF の色形式（CMYK）には対応していません"},
        {"TIFF five samples", tiff(fiveSamples), "TIFF の 1 画素あたりのサンプル数（5）には対応していません"},
        {"TIFF too wide", tiff(wideGrey, kPictureMaxSide + 1, 1), tooLarge},
        {"BMP cut", cut(bigBmp, bigBmp.size() - 1), "ファイルが途中で切れています（…"},
        {"BMP RLE8", test::buildBitmap(rle), "圧縮形式 RLE8 のビットマップには対応していません"},
        {"BMP too wide", test::buildBitmap(wideBmp), tooLarge},
        {"BMP too wide even to show", test::buildBitmap(widerBmp), "大きすぎます（40000 × 1、最大 16384 × 16384）"},
        {"BMP of 30000 planes", test::buildBitmap(manyPlanes), "プレーン数（30000）が 1 ではありません"},
        {"BMP index beyond its colour table", test::buildBitmap(shortTable),
         "画素の色番号（200）が色テーブルの範囲（0〜1）を超えています"},
    };
    const std::string ellipsis = "…";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture pic;
        // Recognisable contents put in beforehand, so that a refusal which had already written
        // part of its result would be seen below.
        pic.width = 1;
        pic.height = 1;
        pic.pixels = {1, 2, 3};
        std::string reason;
        testing::internal::CaptureStderr();
        const bool ok = decodePicture(c.file, pic, reason);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(ok);
        // An expected text ending in the ellipsis is compared as a prefix, because what follows is
        // detail that the test does not fix. The ellipsis is cut off by its size in bytes, as it
        // takes more than one in UTF-8.
        if (c.reason.ends_with(ellipsis))
            EXPECT_TRUE(reason.starts_with(c.reason.substr(0, c.reason.size() - ellipsis.size()))) << reason;
        else
            EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(pic.width, 1);
        EXPECT_EQ(pic.height, 1);
        EXPECT_EQ(pic.pixels, (std::vector<std::uint8_t>{1, 2, 3}));
        EXPECT_FALSE(pic.grey);
    }
}

// Read in part, a picture, grey or colour, keeps just the rows asked for, each as the whole
// read has it, whatever the file's row order or layout.
TEST(PictureReader, APictureReadInPartKeepsTheRowsAskedFor) {
    test::TiffForm grey;
    grey.photometric = PHOTOMETRIC_MINISBLACK;
    grey.samples = 1;
    test::TiffForm turned = grey;
    // The 5 × 3 pixels are stored unturned with this tag, so the picture reads as 3 wide and 5
    // high. One plane row then gathers pixels from several stored rows, which a reader that skips
    // stored rows by number would get wrong.
    turned.orientation = ORIENTATION_RIGHTTOP;  // rows and columns exchanged
    turned.tile = 16;
    test::TiffForm colourTurned, colourPlanes;
    colourTurned.orientation = ORIENTATION_RIGHTTOP;
    colourTurned.tile = 16;
    colourPlanes.planar = PLANARCONFIG_SEPARATE;
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
    } cases[] = {
        {"BMP 8 grey table bottom-up", bitmapOf(kGreyTable, 8, {}, false)},
        {"BMP 4 grey table top-down", bitmapOf(kGreyTable, 4, {}, true)},
        {"PNG grey 16", pngOf(kGrey, PNG_COLOR_TYPE_GRAY, 16)},
        {"TIFF grey", tiffOf(kGrey, grey)},
        {"TIFF grey, turned, tiled", tiffOf(kGrey, turned)},
        {"BMP 24", bitmapOf(kColour, 24, {}, false)},
        {"PNG RGB 8", pngOf(kColour, PNG_COLOR_TYPE_RGB, 8)},
        {"TIFF RGB, turned, tiled", tiffOf(kColour, colourTurned)},
        {"TIFF RGB, separate planes", tiffOf(kColour, colourPlanes)},
    };
    test::TempDir dir;
    // The end of a span is excluded, and a start below 0 counts as 0: {-5, 1} asks for row 0 and
    // {2, 3} for row 2. Row 1 between them must be left out.
    const RowSpan rows[] = {{-5, 1}, {2, 3}};  // plane rows 0 and 2
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("picture");
        test::writeFile(path, c.file);
        Picture whole, part;
        std::string reason;
        // The whole read serves as the reference, so this test checks agreement between the two
        // reads; the exact colours are checked by the tests above.
        ASSERT_TRUE(loadPicture(path, whole, reason)) << reason;
        ASSERT_TRUE(loadPicture(path, part, reason, nullptr, rows)) << reason;
        ASSERT_EQ(part.width, whole.width);
        // The size remains that of the whole picture even though fewer rows are held, so y keeps
        // its meaning.
        ASSERT_EQ(part.height, whole.height);
        ASSERT_EQ(part.channels, whole.channels);
        const std::size_t rowBytes = static_cast<std::size_t>(part.width) * part.channels;
        // The two rows are stored with no gap for the ones left out. Offsets such as those in at()
        // do not hold for a picture read in part; row() has to be used.
        EXPECT_EQ(part.pixels.size(), 2 * rowBytes);
        // The height is 3 or, for the turned files, 5, so the rows past the last span are checked
        // as absent too.
        for (int y = 0; y < part.height; ++y) {
            if (y != 0 && y != 2) {
                EXPECT_EQ(part.row(y), nullptr);
                continue;
            }
            // Ends the test before a null row is read from.
            ASSERT_NE(part.row(y), nullptr);
            EXPECT_EQ(std::vector<std::uint8_t>(part.row(y), part.row(y) + rowBytes),
                      std::vector<std::uint8_t>(whole.row(y), whole.row(y) + rowBytes))
                << "row " << y;
        }
    }
}

TEST(PictureReader, LoadsByContentNotByName) {
    test::TempDir dir;
    const std::string path = dir.file("picture.bmp");  // a PNG, whatever the name says
    test::writeFile(path, pngOf(kColour, PNG_COLOR_TYPE_RGB, 8));
    Picture got;
    std::string reason;
    ASSERT_TRUE(loadPicture(path, got, reason)) << reason;
    expectPicture(got, kColour);

    // A copy with known contents: a file that cannot be opened must leave the picture alone, just
    // as one that cannot be decoded does.
    Picture untouched = kGrey;
    EXPECT_FALSE(loadPicture(dir.file("missing.png"), untouched, reason));
    // Only the presence of a reason is checked here, not its words.
    EXPECT_FALSE(reason.empty());
    expectPicture(untouched, kGrey);
}

}  // namespace
}  // namespace zeprin::internal
