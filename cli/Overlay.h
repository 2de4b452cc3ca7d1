// The command line's picture of a measurement: what the desktop view shows afterwards (the
// image, the result text, the cross and the displacement line), drawn by the same code.
#pragma once

#include <string>

namespace zeprin {

class CImageProc;

// False when this command line was built without Qt, and so without the overlay.
bool overlayBuilt();

// True when the file name ends in .png or .bmp (any case).
bool overlayFormatKnown(const std::string& path);

// Draws the record's result on white, as large as the image and at least 700 × 500 so the
// whole cross shows, and writes it as PNG or 24-bit BMP by the name's extension. The target is
// replaced only by a complete file; false with the reason otherwise.
bool writeOverlay(CImageProc& rec, const std::string& path, std::string& error);

}  // namespace zeprin
