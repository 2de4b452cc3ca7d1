/*
 * Lays out a bitmap file in one buffer; the 24-bit form pads its rows, builds a header and hands
 * both to the general form.
 */
#include "formats/BitmapEncode.h"

#include <cstring>

#include "formats/BitmapFile.h"

namespace zeprin::internal {

// The header is written as given: nothing here compares its size or colour count with the data, so
// the caller must keep them in step.
std::vector<std::uint8_t> encodeBitmap(const BITMAPINFOHEADER& header, const std::vector<RGBQUAD>& colours,
                                       const std::vector<std::uint8_t>& pixels) {
    const std::uint32_t offBits = 54 + 4 * static_cast<std::uint32_t>(colours.size());
    BITMAPFILEHEADER bf{kBitmapSignature, offBits + static_cast<std::uint32_t>(pixels.size()), 0, 0, offBits};
    std::vector<std::uint8_t> out(bf.bfSize);
    std::memcpy(out.data(), &bf, 14);
    std::memcpy(out.data() + 14, &header, 40);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!colours.empty()) std::memcpy(out.data() + 54, colours.data(), 4 * colours.size());
    if (!pixels.empty()) std::memcpy(out.data() + offBits, pixels.data(), pixels.size());
    return out;
}

std::vector<std::uint8_t> encodeBitmap24(int width, int height, const std::vector<std::uint8_t>& bgrRows) {
    const auto stride = static_cast<std::size_t>(bitmapStride(width, 24));
    // The zeros become the row padding: width 5 fills 15 bytes of a 16-byte stride.
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels.data() + y * stride, bgrRows.data() + static_cast<std::size_t>(y) * width * 3,
                    static_cast<std::size_t>(width) * 3);
    BITMAPINFOHEADER bi{40, width, height, 1, 24, BI_RGB, static_cast<std::uint32_t>(pixels.size()), 0, 0, 0, 0};
    return encodeBitmap(bi, {}, pixels);
}

}  // namespace zeprin::internal
