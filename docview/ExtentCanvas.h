// A canvas that draws nothing and measures what a drawing covers: the picture, the text in
// the view's font and the lines with their pens. The view sizes its printout and its scroll
// range by it, so both follow what is shown and not the window.
#pragma once

#include <QFontMetrics>
#include <QRect>

#include "platform/Canvas.h"

namespace zeprin::internal {

class ExtentCanvas final : public Canvas {
public:
    ExtentCanvas();

    // From (0, 0) to the farthest pixel drawn; empty when nothing was. Lines count only as far
    // as the picture, the text and the 700 × 500 of the result's cross reach: a displacement
    // line pointing far away is cut off by any window, and should not grow the page.
    QRect extent() const;

    void drawBitmap(const BITMAPINFO& info, const std::uint8_t* bits, std::size_t bitsSize) override;
    void textOut(int x, int y, const std::string& text) override;
    void textOutLarge(int x, int y, const std::string& text) override;
    Rgb setTextColour(Rgb colour) override;
    void moveTo(int x, int y) override;
    void lineTo(int x, int y) override;
    void pushPen(int width, Rgb colour) override;
    void popPen() override;
    bool clientSize(int& width, int& height) const override;
    bool grabClient(Capture32& out) override;

private:
    QFontMetrics m_metrics, m_largeMetrics;
    QRect m_picture, m_text, m_lines;
    QPoint m_pos;
    std::vector<int> m_pens{1};
    Rgb m_textColour{0, 0, 0};
};

}  // namespace zeprin::internal
