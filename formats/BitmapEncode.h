// Writing the bytes of a Windows bitmap file: the 14-byte file header, a 40-byte info header,
// an optional colour table and the pixel rows as given (bottom row first for a positive height).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/BitmapTypes.h"

namespace zeprin::internal {

// bfOffBits = 54 + 4 × colour entries, bfSize = bfOffBits + the pixel bytes.
std::vector<std::uint8_t> encodeBitmap(const BITMAPINFOHEADER& header, const std::vector<RGBQUAD>& colours,
                                       const std::vector<std::uint8_t>& pixels);

// A 24-bit bottom-up bitmap from rows of blue, green, red bytes (width × 3 per row, row 0 the
// first stored), padded to the stride.
std::vector<std::uint8_t> encodeBitmap24(int width, int height, const std::vector<std::uint8_t>& bgrRows);

}  // namespace zeprin::internal
