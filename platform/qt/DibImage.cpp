/*
 * Decodes an uncompressed Windows bitmap held in memory into a 32-bit QImage. The header is
 * checked first, then the palette or the channel masks are read, and one loop turns each stored
 * row into a scan line, flipping bottom-up pictures. Rows are taken only as far as the pixel block
 * reaches, so a short block leaves part of the picture white.
 */
#include "platform/qt/DibImage.h"

#include <climits>
#include <cstring>


namespace zeprin::internal {
namespace {

// One colour channel under a contiguous mask, scaled to 0..255.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t max = 0;

    // A zero mask must return before __builtin_ctz, whose result is undefined for 0; max then
    // stays 0 and the channel reads as 0.
    explicit Channel(std::uint32_t m) : mask(m) {
        if (m == 0) return;
        shift = __builtin_ctz(m);
        max = m >> shift;
    }
    int operator()(std::uint32_t v) const {
        if (max == 0) return 0;
        const std::uint64_t c = (v & mask) >> shift;
        // Rounded to the nearest value: a five-bit channel has max 31, so 31 gives 255 and 16
        // gives (4080 + 15) / 31 = 132.
        return static_cast<int>((c * 255 + max / 2) / max);
    }
};

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

QImage dibToImage(const BITMAPINFO& info, const std::uint8_t* bits, std::size_t bitsSize) {
    const BITMAPINFOHEADER& h = info.bmiHeader;
    const int bpp = h.biBitCount;
    // INT_MIN is refused because negating it below would overflow.
    if (!bits || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT_MIN) return {};
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return {};
    const bool bitfields = h.biCompression == BI_BITFIELDS;
    if (h.biCompression != BI_RGB && !(bitfields && (bpp == 16 || bpp == 32))) return {};

    const int width = h.biWidth;
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const bool topDown = h.biHeight < 0;
    const std::int64_t stride = bitmapStride(width, bpp);
    QImage img(width, height, QImage::Format_RGB32);
    if (img.isNull()) return {};
    img.fill(Qt::white);

    // The info block holds the colour table (2^bits entries) or the masks right after the
    // 40-byte header.
    const auto* block = reinterpret_cast<const std::uint8_t*>(&info);
    QRgb palette[256] = {};
    if (bpp <= 8) {
        for (int i = 0; i < (1 << bpp); ++i) {
            const std::uint8_t* e = block + 40 + 4 * i;
            palette[i] = qRgb(e[2], e[1], e[0]);
        }
    }
    std::uint32_t masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    // Without masks of its own a 16-bit pixel holds five bits per channel, the top bit unused.
    if (bpp == 16) {
        masks[0] = 0x7C00u;
        masks[1] = 0x03E0u;
        masks[2] = 0x001Fu;
    }
    if (bitfields) {
        for (int i = 0; i < 3; ++i) masks[i] = le32(block + 40 + 4 * i);
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);

    const std::int64_t rows = std::min<std::int64_t>(height, static_cast<std::int64_t>(bitsSize) / stride);
    for (std::int64_t s = 0; s < rows; ++s) {
        const std::uint8_t* row = bits + s * stride;
        // A positive height means the bottom row is stored first: with 100 rows, s = 0 lands on y
        // = 99.
        const int y = static_cast<int>(topDown ? s : height - 1 - s);
        auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < width; ++x) {
            switch (bpp) {
                // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
                case 1: out[x] = palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
                case 4: out[x] = palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF]; break;
                case 8: out[x] = palette[row[x]]; break;
                case 24: out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
                case 16: {
                    const std::uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
                    out[x] = qRgb(red(v), green(v), blue(v));
                    break;
                }
                default: {
                    const std::uint32_t v = le32(row + 4 * x);
                    out[x] = qRgb(red(v), green(v), blue(v));
                    break;
                }
            }
        }
    }
    return img;
}

}  // namespace zeprin::internal
