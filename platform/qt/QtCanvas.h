// The canvas over a QPainter: the view on screen, a printer page, or a picture in memory
// (the command line's overlay). Thin lines end before their end point and wide pens have
// round ends, as the window system draws them; text is black (or the colour chosen) on an
// opaque white box.
#pragma once

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QStringList>
#include <vector>

#include "platform/Canvas.h"

namespace zeprin::internal {

// The Japanese fonts the window and its pictures write in, best first, from the ones Debian
// packages.
QStringList japaneseFontFamilies();

// Pixels between two lines of the view's text (the date line at y 10, the result at y 30).
inline constexpr int kViewLinePitch = 20;

// The font the view writes its date, time and result lines in; one line fits the pitch.
QFont viewFont();
// The large bold font of a verdict; one line is Canvas::kLargeTextHeight pixels high.
QFont largeViewFont();

class QtCanvas final : public Canvas {
public:
    // client: the picture the painter paints on when it stands for a window (the view's
    // surface, an image); nullptr for a printer, which has nothing to grab.
    QtCanvas(QPainter& painter, const QImage* client);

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
    QPainter& m_painter;
    const QImage* m_client;
    QPoint m_pos;
    std::vector<QPen> m_pens;  // the selected pen is the last
    void text(int x, int y, const std::string& text, const QFont& font);

    QFont m_font;
    // The device has more pixels than the drawing (a screen at a scale above 100 %).
    bool m_fineDevice;
    Rgb m_textColour{0, 0, 0};
};

}  // namespace zeprin::internal
