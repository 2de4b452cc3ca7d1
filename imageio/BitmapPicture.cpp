// Bitmaps of every depth the display reader accepts, converted without the window system the
// way it shows them: colour tables as given, masked channels scaled to 0..255 with rounding.
#include <algorithm>
#include <vector>

#include "formats/BitmapFile.h"
#include "imageio/Decoders.h"

namespace zeprin::internal::imageio {
namespace {

// One colour channel under a contiguous mask (the parser has checked it), scaled to 0..255.
struct Channel {
    std::uint32_t mask;
    int shift;
    std::uint64_t max;

    explicit Channel(std::uint32_t m) : mask(m), shift(__builtin_ctz(m)), max(m >> __builtin_ctz(m)) {}
    std::uint8_t operator()(std::uint32_t v) const {
        return static_cast<std::uint8_t>((((v & mask) >> shift) * 255 + max / 2) / max);
    }
};

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The display reader's own limit is larger and speaks of showing, so ours is checked first,
// on the header alone.
bool headerSizeAllowed(std::span<const std::uint8_t> bytes, std::string& reason) {
    if (bytes.size() < 26) return true;
    const std::uint8_t* p = bytes.data();
    std::int64_t width = 0, height = 0;
    if (le32(p + 14) == 12) {
        width = p[18] | (p[19] << 8);
        height = p[20] | (p[21] << 8);
    } else {
        width = static_cast<std::int32_t>(le32(p + 18));
        height = static_cast<std::int32_t>(le32(p + 22));
    }
    return sizeAllowed(width, height < 0 ? -height : height, reason);
}

}  // namespace

bool decodeBitmap(Source& src, std::span<const RowSpan> keep, Picture& out, std::string& reason) {
    // The headers and colour table from the file's first bytes, the pixels row by row from the
    // file: a bitmap is never held whole.
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(src.size(), kBitmapHeadBytes)));
    head.resize(src.read(0, head.data(), head.size()));
    if (!headerSizeAllowed(head, reason)) return false;
    bool cut = false;
    std::vector<std::uint8_t> rows;
    // A short colour table: every row is looked through for an index beyond it, a band at a time.
    const IndexScan scan = [&](std::uint64_t at, std::int64_t width, std::int64_t height, int bitCount,
                               std::uint32_t entries) -> std::int64_t {
        const std::int64_t stride = bitmapStride(width, bitCount);
        const std::int64_t band = std::max<std::int64_t>(1, (std::int64_t{1} << 20) / stride);
        rows.resize(static_cast<std::size_t>(std::min(band, height) * stride));
        for (std::int64_t r = 0; r < height; r += band) {
            const std::int64_t n = std::min(band, height - r);
            const std::size_t bytes = static_cast<std::size_t>(n * stride);
            if (src.read(at + static_cast<std::uint64_t>(r * stride), rows.data(), bytes) < bytes) {
                cut = true;
                return -1;
            }
            const std::int64_t index = firstIndexBeyond(rows.data(), width, n, bitCount, entries);
            if (index >= 0) return index;
        }
        return -1;
    };
    ParsedBitmap parsed;
    if (!parseBitmapHeadForDisplay(head, src.size(), scan, parsed, reason)) return false;
    if (cut) {
        reason = kTruncated;
        return false;
    }
    const BITMAPINFOHEADER& h = parsed.header();
    const int bits = h.biBitCount;
    const std::int64_t width = h.biWidth;
    const std::int64_t height = h.biHeight < 0 ? -std::int64_t{h.biHeight} : h.biHeight;

    const std::uint8_t* table = parsed.info.data() + 40;
    std::uint32_t masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    if (bits == 16) {
        masks[0] = 0x7C00u;
        masks[1] = 0x03E0u;
        masks[2] = 0x001Fu;
    }
    if (h.biCompression == BI_BITFIELDS) {
        for (int i = 0; i < 3; ++i) masks[i] = le32(table + 4 * i);
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);

    // A colour table of greys only (the usual form of a grey bitmap) gives one value a pixel.
    bool greyTable = bits <= 8;
    const std::uint32_t entries = (static_cast<std::uint32_t>(parsed.info.size()) - 40) / 4;
    for (std::uint32_t i = 0; greyTable && i < entries; ++i)
        greyTable = table[4 * i] == table[4 * i + 1] && table[4 * i] == table[4 * i + 2];

    const bool bottomUp = h.biHeight > 0;
    allocate(out, placement(bottomUp ? kBottomLeft : kTopLeft, width, height), greyTable ? 1 : 3, keep);
    const std::int64_t stride = bitmapStride(width, bits);
    const std::uint64_t first = parsed.fileHeader.bfOffBits;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(stride));
    for (std::int64_t s = 0; s < height; ++s) {
        std::uint8_t* dst = out.row(bottomUp ? s : height - 1 - s);
        if (!dst) continue;  // a row not kept is not read
        if (src.read(first + static_cast<std::uint64_t>(s * stride), row.data(), row.size()) < row.size()) {
            reason = kTruncated;  // the file was cut while it was read
            return false;
        }
        if (greyTable) {
            for (std::int64_t x = 0; x < width; ++x) {
                const unsigned index = bits == 8   ? row[x]
                                       : bits == 4 ? (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF
                                                   : (row[x >> 3] >> (7 - (x & 7))) & 1;
                dst[x] = table[4 * index];
            }
            continue;
        }
        for (std::int64_t x = 0; x < width; ++x, dst += 3) {
            const std::uint8_t* colour = nullptr;
            switch (bits) {
                case 1: colour = table + 4 * ((row[x >> 3] >> (7 - (x & 7))) & 1); break;
                case 4: colour = table + 4 * ((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF); break;
                case 8: colour = table + 4 * row[x]; break;
                case 24: colour = row.data() + 3 * x; break;
                default: {
                    const std::uint32_t v = bits == 16 ? static_cast<std::uint32_t>(row[2 * x] | (row[2 * x + 1] << 8))
                                                       : le32(row.data() + 4 * x);
                    dst[0] = blue(v);
                    dst[1] = green(v);
                    dst[2] = red(v);
                    continue;
                }
            }
            dst[0] = colour[0];
            dst[1] = colour[1];
            dst[2] = colour[2];
        }
    }
    return true;
}

}  // namespace zeprin::internal::imageio
