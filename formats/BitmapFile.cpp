/*
 * Checks a bitmap file step by step and, once it holds together, splits it into file header, info
 * block and pixel block. All the public parsers end in parse, which reads only the headers and the
 * colour table or masks and leaves the pixels to the scan callback. parseWhole supplies a scan
 * over memory and then sets the pixel span, while the head variant passes on its caller's scan. A
 * failed check writes a reason for the operator and returns false. The order of the checks
 * matters, because later ones compute with sizes that earlier ones have bounded.
 */
#include "formats/BitmapFile.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace zeprin::internal {
namespace {

// Both readers put the value together byte by byte, lowest first, so they work at any alignment.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// The bytes are widened before the shift because p[3] << 24 on a plain int could run into the sign
// bit.
std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A null result makes parse report the compression by its number instead.
const char* compressionName(std::uint32_t c) {
    switch (c) {
        case BI_RLE8: return "RLE8";
        case BI_RLE4: return "RLE4";
        case BI_JPEG: return "JPEG";
        case BI_PNG: return "PNG";
        default: return nullptr;
    }
}

// True when each mask is one run of bits within the pixel's width and no two masks share a bit.
bool masksSound(std::uint32_t r, std::uint32_t g, std::uint32_t b, int bitCount) {
    const std::uint64_t limit = bitCount == 32 ? 0xFFFFFFFFull : 0xFFFFull;
    for (std::uint32_t m : {r, g, b}) {
        // Zero has to be refused before the next line, since __builtin_ctz is undefined for 0.
        if (m == 0 || m > limit) return false;
        std::uint32_t shifted = m >> __builtin_ctz(m);
        // A run shifted down to bit 0 has the form 2^n - 1, so adding 1 clears it: 0x7C00 becomes
        // 0x1F, and 0x1F & 0x20 is 0. A gap as in 0x5 leaves 0x5 & 0x6 = 0x4.
        if ((shifted & (shifted + 1)) != 0) return false;  // not one contiguous run of bits
    }
    return (r & g) == 0 && (r & b) == 0 && (g & b) == 0;
}

}  // namespace

// A row is searched index by index only once its largest index is known to be too large, so a
// sound file costs one pass of plain comparisons.
std::int64_t firstIndexBeyond(const std::uint8_t* bits, std::int64_t width, std::int64_t rows, int bitCount,
                              std::uint32_t entries) {
    const std::int64_t stride = bitmapStride(width, bitCount);
    const int perByte = 8 / bitCount;
    const unsigned mask = (1u << bitCount) - 1;
    const std::int64_t fullBytes = width / perByte;
    // Width 5 at 4 bits gives two full bytes and a tail of 1. The tail is read apart so that the
    // unused low bits of its byte are not taken for an index.
    const int tail = static_cast<int>(width % perByte);  // pixels in a last, partly used byte
    for (std::int64_t r = 0; r < rows; ++r) {
        const std::uint8_t* row = bits + r * stride;
        unsigned largest = 0;
        if (bitCount == 8) {
            for (std::int64_t i = 0; i < fullBytes; ++i) largest = std::max<unsigned>(largest, row[i]);
        } else if (bitCount == 4) {
            for (std::int64_t i = 0; i < fullBytes; ++i)
                largest = std::max(largest, std::max<unsigned>(row[i] >> 4, row[i] & 0xF));
        } else {
            // At 1 bit a short table has exactly one entry, so only index 0 is valid and the OR of
            // the bytes is non-zero just when some pixel is 1.
            for (std::int64_t i = 0; i < fullBytes; ++i) largest |= row[i];  // one entry: any set bit
        }
        for (int k = 0; k < tail; ++k)
            largest = std::max(largest, (row[fullBytes] >> (8 - bitCount * (k + 1))) & mask);
        if (largest < entries) continue;
        for (std::int64_t x = 0; x < width; ++x) {
            // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1
            // by 0.
            const unsigned index = (row[x / perByte] >> (8 - bitCount * (x % perByte + 1))) & mask;
            if (index >= entries) return index;
        }
    }
    return -1;
}

namespace {

enum class Purpose { Display, Measurement };

// The checks on the file's first bytes (head) and its length; scan looks for a colour index
// beyond a short table in the pixels. out.bits is the caller's to set.
bool parse(std::span<const std::uint8_t> head, std::uint64_t fileLen, const IndexScan& scan, Purpose purpose,
           const MeasureLimits& limits, ParsedBitmap& out, std::string& reason) {
    // 18 bytes are the file header and the size field that opens the info header, which is all
    // that is read before the next length check.
    if (fileLen < 14 + 4) {
        reason = fileLen == 0 ? "ファイルが空です" : "ファイルが短すぎます（ヘッダーがありません）";
        return false;
    }
    const std::uint8_t* p = head.data();
    BITMAPFILEHEADER bf;
    std::memcpy(&bf, p, sizeof bf);
    if (bf.bfType != kBitmapSignature) {
        reason = "ビットマップ（BMP）ファイルではありません";
        return false;
    }
    const std::uint32_t headerSize = u32(p + 14);
    const bool core = headerSize == 12;
    if (!(core || headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 64 ||
          headerSize == 108 || headerSize == 124)) {
        reason = "情報ヘッダーの大きさ（" + std::to_string(headerSize) + " バイト）が不明です";
        return false;
    }
    // Every header field read below lies within headerSize bytes, so this one check covers them
    // all.
    if (14 + std::uint64_t{headerSize} > fileLen) {
        reason = "ファイルが途中で切れています（情報ヘッダー）";
        return false;
    }

    BITMAPINFOHEADER bi{};
    if (core) {
        bi.biSize = 12;
        // The core header's width and height are read as unsigned 16-bit values, so such a file
        // cannot come out as top-down.
        bi.biWidth = u16(p + 18);
        bi.biHeight = u16(p + 20);
        bi.biPlanes = u16(p + 22);
        bi.biBitCount = u16(p + 24);
        bi.biCompression = BI_RGB;
    } else {
        // Only the first 40 bytes of a longer header are kept; the masks, if any, are fetched
        // separately below.
        std::memcpy(&bi, p + 14, sizeof bi);
    }
    const int bitCount = bi.biBitCount;
    // The compression is named first: an embedded JPEG or PNG says 0 bits per pixel, and the
    // operator learns more from "JPEG" than from "0 bits". The 64-byte OS/2 header numbers
    // its compressions differently (3 and 4 are Huffman and RLE24 there), so none of them is
    // taken for a Windows one.
    if (bi.biCompression != BI_RGB && (bi.biCompression != BI_BITFIELDS || headerSize == 64)) {
        const char* name = headerSize == 64 ? nullptr : compressionName(bi.biCompression);
        reason = name ? std::string("圧縮形式 ") + name + " のビットマップには対応していません"
                      : "圧縮形式（" + std::to_string(bi.biCompression) + "）が不明です";
        return false;
    }
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) {
        reason = "1 画素あたりのビット数（" + std::to_string(bitCount) + "）に対応していません";
        return false;
    }
    if (bi.biPlanes != 1) {
        reason = "プレーン数（" + std::to_string(bi.biPlanes) + "）が 1 ではありません";
        return false;
    }
    // With 24 bits required here, the next check refuses BI_BITFIELDS as well, so a bitmap for
    // measurement is plain BI_RGB from there on.
    if (purpose == Purpose::Measurement && bitCount != 24) {
        reason = "24 ビット/画素ではありません（" + std::to_string(bitCount) + " ビット）";
        return false;
    }
    if (bi.biCompression == BI_BITFIELDS && bitCount != 16 && bitCount != 32) {
        reason = "色マスク（BI_BITFIELDS）は 16 または 32 ビット/画素にしか使えません（" + std::to_string(bitCount) +
                 " ビット）";
        return false;
    }
    if (bi.biWidth <= 0 || bi.biHeight == 0) {
        reason = "幅または高さが 0 以下です（" + std::to_string(bi.biWidth) + " × " + std::to_string(bi.biHeight) + "）";
        return false;
    }
    // INT_MIN has no positive int counterpart, so refusing it lets a caller negate any accepted
    // height.
    if (bi.biHeight == INT_MIN) {
        reason = "高さ（" + std::to_string(bi.biHeight) + "）が不正です";
        return false;
    }
    const std::int64_t width = bi.biWidth;
    const std::int64_t height = bi.biHeight < 0 ? -std::int64_t{bi.biHeight} : bi.biHeight;

    // The limits count only for measurement; display has its own bound of 32768 each way, and its
    // callers pass zeros for the limits.
    if (purpose == Purpose::Measurement) {
        if (bi.biHeight < 0) {
            reason = "上から下へ並んだ（トップダウン）ビットマップには対応していません";
            return false;
        }
        if (width > limits.maxWidth || height > limits.maxHeight) {
            reason = "大きすぎます（" + std::to_string(width) + " × " + std::to_string(height) + "、最大 " +
                     std::to_string(limits.maxWidth) + " × " + std::to_string(limits.maxHeight) + "）";
            return false;
        }
    } else if (width > 32768 || height > 32768) {
        reason = "大きすぎて表示できません（" + std::to_string(width) + " × " + std::to_string(height) + "）";
        return false;
    }

    // What lies between the headers and the pixels: colour table or colour masks.
    std::uint64_t tableEnd = 14 + std::uint64_t{headerSize};
    std::vector<std::uint8_t> info;
    std::uint32_t entries = 0;  // colour-table entries the file gives
    if (bitCount < 16) {
        const std::uint32_t capacity = 1u << bitCount;
        // A count of 0 stands for a full table, and a core header has no count at all. At 4 bits,
        // 0 gives 16 entries and 10 gives 10, while 20 is refused because info has room for only
        // 16.
        entries = core || bi.biClrUsed == 0 ? capacity : bi.biClrUsed;
        if (entries > capacity) {
            reason = "色テーブルの数（" + std::to_string(bi.biClrUsed) + "）が多すぎます";
            return false;
        }
        const unsigned entrySize = core ? 3 : 4;
        // Sized for the full capacity and zeroed, so that every index the bit depth allows has a
        // place in the block, even where the file's table is short.
        info.assign(40 + 4 * std::size_t{capacity}, 0);
        const std::uint64_t tableStart = tableEnd;
        tableEnd = tableStart + std::uint64_t{entries} * entrySize;
        if (tableEnd > fileLen) {
            reason = "ファイルが途中で切れています（色テーブル）";
            return false;
        }
        // Core entries have 3 bytes and the others 4, but both become 4-byte entries; the fourth
        // byte is not copied and stays 0.
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::uint8_t* e = p + tableStart + std::uint64_t{i} * entrySize;
            std::uint8_t* q = info.data() + 40 + 4 * i;
            q[0] = e[0];
            q[1] = e[1];
            q[2] = e[2];
        }
    } else if (bi.biCompression == BI_BITFIELDS) {
        // The masks are at byte 54 in either case: right after a 40-byte header, or inside a
        // longer one at that same place. Only the first case pushes tableEnd on, from 54 to 66;
        // with a 124-byte header it stays at 138.
        std::uint64_t maskAt = 14 + 40;
        if (headerSize == 40) tableEnd += 12;
        if (maskAt + 12 > fileLen) {
            reason = "ファイルが途中で切れています（色マスク）";
            return false;
        }
        std::uint32_t r = u32(p + maskAt), g = u32(p + maskAt + 4), b = u32(p + maskAt + 8);
        if (!masksSound(r, g, b, bitCount)) {
            reason = "色マスクが不正です（0、重なり、または不連続）";
            return false;
        }
        info.assign(40 + 16, 0);
        std::memcpy(info.data() + 40, p + maskAt, 12);
    } else {
        info.assign(44, 0);
    }
    // Copied last because each branch above sizes info anew; all of them leave at least 40 bytes
    // for it.
    std::memcpy(info.data(), &bi, sizeof bi);

    // This check and the three after it establish tableEnd <= bfOffBits <= bfSize <= fileLen, so
    // the subtraction for blockSize cannot wrap and the pixel block stays inside the file.
    if (bf.bfOffBits < tableEnd) {
        reason = "画素データの位置（bfOffBits " + std::to_string(bf.bfOffBits) + "）がヘッダーと重なっています";
        return false;
    }
    if (bf.bfOffBits > fileLen) {
        reason = "画素データの位置（bfOffBits " + std::to_string(bf.bfOffBits) + "）がファイルの外です";
        return false;
    }
    if (bf.bfSize < bf.bfOffBits) {
        reason = "ファイルの大きさ（bfSize " + std::to_string(bf.bfSize) + "）が画素データの位置より小さい値です";
        return false;
    }
    if (bf.bfSize > fileLen) {
        reason = "ファイルが途中で切れています（bfSize " + std::to_string(bf.bfSize) + "、実際 " +
                 std::to_string(fileLen) + " バイト）";
        return false;
    }
    const std::uint64_t blockSize = bf.bfSize - bf.bfOffBits;
    // The product needs 64 bits: 32768 × 32768 at 32 bits per pixel is 4294967296 bytes, one more
    // than 32 bits can hold.
    const std::uint64_t needed = static_cast<std::uint64_t>(bitmapStride(width, bitCount)) * height;
    if (blockSize < needed) {
        reason = "画素データが足りません（" + std::to_string(blockSize) + " バイト、必要 " + std::to_string(needed) + " バイト）";
        return false;
    }
    // Below 16 bits with a short colour table, an index beyond it would name no colour.
    if (bitCount < 16 && entries < (1u << bitCount)) {
        // Called only once the rows are known to fit in the file, so a scan may read all of them
        // without checks of its own.
        const std::int64_t index = scan(bf.bfOffBits, width, height, bitCount, entries);
        if (index >= 0) {
            reason = "画素の色番号（" + std::to_string(index) + "）が色テーブルの範囲（0〜" +
                     std::to_string(entries - 1) + "）を超えています";
            return false;
        }
    }

    // Nothing above writes to out, so after a failure it still holds what the caller had there.
    out.fileHeader = bf;
    out.info = std::move(info);
    out.bits = {};
    return true;
}

bool parseWhole(std::span<const std::uint8_t> file, Purpose purpose, const MeasureLimits& limits, ParsedBitmap& out,
                std::string& reason) {
    const IndexScan inMemory = [file](std::uint64_t at, std::int64_t width, std::int64_t rows, int bitCount,
                                      std::uint32_t entries) {
        return firstIndexBeyond(file.data() + at, width, rows, bitCount, entries);
    };
    if (!parse(file, file.size(), inMemory, purpose, limits, out, reason)) return false;
    // The span points into the caller's buffer, which must outlive out.bits; parse has already
    // shown that the range lies within it.
    out.bits = file.subspan(out.fileHeader.bfOffBits, out.fileHeader.bfSize - out.fileHeader.bfOffBits);
    return true;
}

}  // namespace

bool parseBitmapForDisplay(std::span<const std::uint8_t> file, ParsedBitmap& out, std::string& reason) {
    return parseWhole(file, Purpose::Display, {0, 0}, out, reason);
}

bool parseBitmapForMeasurement(std::span<const std::uint8_t> file, const MeasureLimits& limits, ParsedBitmap& out,
                               std::string& reason) {
    return parseWhole(file, Purpose::Measurement, limits, out, reason);
}

bool parseBitmapHeadForDisplay(std::span<const std::uint8_t> head, std::uint64_t fileLen, const IndexScan& scan,
                               ParsedBitmap& out, std::string& reason) {
    // Bytes of head beyond the file's length are cut off. parse checks its reads against fileLen
    // and not against the head's size, so the head must reach to the end of the colour table: at
    // most 14 + 124 + 4 × 256 = 1162 bytes, well within kBitmapHeadBytes.
    return parse(head.subspan(0, std::min<std::uint64_t>(head.size(), fileLen)), fileLen, scan, Purpose::Display,
                 {0, 0}, out, reason);
}

}  // namespace zeprin::internal
