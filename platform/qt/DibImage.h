// A stored Windows bitmap (info block and pixel block, as the record keeps them) as a QImage,
// the way the window system shows a device-independent bitmap: every depth and layout the
// reader accepts for display, colour tables taken as RGB values.
#pragma once

#include <QImage>

#include "platform/BitmapTypes.h"

namespace zeprin::internal {

// Format_RGB32, natural orientation. Rows the pixel block does not hold stay white; a header
// that describes no picture gives a null image.
QImage dibToImage(const BITMAPINFO& info, const std::uint8_t* bits, std::size_t bitsSize);

}  // namespace zeprin::internal
