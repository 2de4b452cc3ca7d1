// The window capture's file: a 54-byte header pair and 32-bit rows, bottom row first.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Canvas.h"

namespace zeprin::internal {

// The bytes of the capture file: bfSize 54 + biSizeImage, bfOffBits 54, biSize 40,
// biBitCount 32, biSizeImage width × height × 4, no colour table. False when the capture is
// inconsistent or too large for the headers' 32-bit sizes.
bool encodeCapture(const Capture32& capture, std::vector<std::uint8_t>& out);

}  // namespace zeprin::internal
