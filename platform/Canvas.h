// A drawing surface in device pixels, x to the right and y downwards from the top left.
// The view paints through it on screen, on paper and into pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/BitmapTypes.h"

namespace zeprin::internal {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// A capture of the client area: rows top to bottom, each width × 4 bytes in the order
// blue, green, red and a byte that carries no colour.
struct Capture32 {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

class Canvas {
public:
    virtual ~Canvas() = default;

    // Draws a stored bitmap (its info block and pixel block) at (0, 0) at natural size.
    virtual void drawBitmap(const BITMAPINFO& info, const std::uint8_t* bits, std::size_t bitsSize) = 0;
    // Text (UTF-8) with its top left corner at (x, y), in the current font and colours.
    virtual void textOut(int x, int y, const std::string& text) = 0;
    // The same in a large bold font, kLargeTextHeight pixels from top to bottom (a verdict
    // read from across the room).
    virtual void textOutLarge(int x, int y, const std::string& text) = 0;
    static constexpr int kLargeTextHeight = 48;
    // Sets the colour of the text that follows (black at first); returns the one it replaces.
    virtual Rgb setTextColour(Rgb colour) = 0;
    virtual void moveTo(int x, int y) = 0;
    // A line from the current position up to, but not including, (x, y), with the current pen.
    virtual void lineTo(int x, int y) = 0;
    // Selects a solid pen; popPen restores the one selected before.
    virtual void pushPen(int width, Rgb colour) = 0;
    virtual void popPen() = 0;
    // The client area's size; false when the surface has no window (a printer).
    virtual bool clientSize(int& width, int& height) const = 0;
    // The client area as it stands now, 32 bits per pixel; false when there is no window.
    virtual bool grabClient(Capture32& out) = 0;
};

}  // namespace zeprin::internal
