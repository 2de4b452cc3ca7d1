/*
 * Writes a window capture as a 32-bit bitmap file, checking sizes first and then copying the rows
 * in reverse order.
 */
#include "formats/Capture.h"

#include <cstring>

namespace zeprin::internal {

bool encodeCapture(const Capture32& capture, std::vector<std::uint8_t>& out) {
    // Negative sizes must go before the casts to unsigned, which would turn them into huge ones.
    // Every refusal comes before out is touched.
    if (capture.width < 0 || capture.height < 0) return false;
    const std::uint64_t rowBytes = std::uint64_t{static_cast<std::uint32_t>(capture.width)} * 4;
    const std::uint64_t imageBytes = rowBytes * static_cast<std::uint32_t>(capture.height);
    // The sizes must fit the headers' 32-bit fields.
    if (imageBytes + 54 > 0xFFFFFFFFull || capture.pixels.size() != imageBytes) return false;

    BITMAPFILEHEADER bf{};
    bf.bfType = kBitmapSignature;
    bf.bfSize = static_cast<std::uint32_t>(imageBytes + 54);
    bf.bfOffBits = 54;
    BITMAPINFOHEADER bi{};
    bi.biSize = 40;
    bi.biWidth = capture.width;
    // A positive height declares the bottom row first, which the loop below has to match.
    bi.biHeight = capture.height;
    bi.biPlanes = 1;
    bi.biBitCount = 32;
    bi.biCompression = BI_RGB;
    bi.biSizeImage = static_cast<std::uint32_t>(imageBytes);

    out.resize(54 + static_cast<std::size_t>(imageBytes));
    std::memcpy(out.data(), &bf, 14);
    std::memcpy(out.data() + 14, &bi, 40);
    // The capture holds rows top to bottom; the file stores the bottom row first.
    for (int y = 0; y < capture.height; ++y) {
        // With height 3, file row 0 takes capture row 2. Four bytes per pixel make each row a
        // multiple of 4, so no padding is needed.
        const std::uint8_t* src = capture.pixels.data() + static_cast<std::size_t>(capture.height - 1 - y) * rowBytes;
        std::memcpy(out.data() + 54 + static_cast<std::size_t>(y) * rowBytes, src, static_cast<std::size_t>(rowBytes));
    }
    return true;
}

}  // namespace zeprin::internal
