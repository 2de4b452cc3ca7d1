/*
 * Replays a drawing without painting, growing one rectangle each for the picture, the text and the
 * lines. The three stay apart until extent() joins them, because lines are cut to the reach of the
 * other two. Pen and position carry over between calls as on a real canvas.
 */
#include "docview/ExtentCanvas.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/qt/QtCanvas.h"

namespace zeprin::internal {

ExtentCanvas::ExtentCanvas() : m_metrics(viewFont()), m_largeMetrics(largeViewFont()) {}

// With a 640 × 480 picture and a line from (320, 240) to (2000, 240), the line is cut at x = 699
// and the result is 700 × 480. Drawing wholly left of or above the origin counts as nothing.
QRect ExtentCanvas::extent() const {
    const QRect reach = m_picture | m_text | QRect(0, 0, 700, 500);
    const QRect covered = m_picture | m_text | (m_lines & reach);
    if (covered.isEmpty() || covered.right() < 0 || covered.bottom() < 0) return {};
    return QRect(QPoint(0, 0), covered.bottomRight());
}

void ExtentCanvas::drawBitmap(const BITMAPINFO& info, const std::uint8_t*, std::size_t) {
    // A top-down bitmap gives its height as a negative number.
    m_picture |= QRect(0, 0, info.bmiHeader.biWidth, std::abs(info.bmiHeader.biHeight));
}

void ExtentCanvas::textOut(int x, int y, const std::string& text) {
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    m_text |= QRect(x, y, m_metrics.horizontalAdvance(s), m_metrics.height());
}

void ExtentCanvas::textOutLarge(int x, int y, const std::string& text) {
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    m_text |= QRect(x, y, m_largeMetrics.horizontalAdvance(s), m_largeMetrics.height());
}

Rgb ExtentCanvas::setTextColour(Rgb colour) { return std::exchange(m_textColour, colour); }

void ExtentCanvas::moveTo(int x, int y) { m_pos = QPoint(x, y); }

void ExtentCanvas::lineTo(int x, int y) {
    const QPoint end(x, y);
    if (end != m_pos) {
        // A thin line covers its pixels up to the end point; a wide pen half its width around.
        const int half = m_pens.back() > 1 ? (m_pens.back() + 1) / 2 : 0;
        // From (0, 0) to (10, 0), a pen of 1 covers x 0 to 9; a pen of 3 has half = 2 and covers
        // -2 to 12.
        const QRect line = QRect(m_pos, end).normalized().adjusted(-half, -half, half, half);
        m_lines |= m_pens.back() > 1 ? line : line.adjusted(0, 0, -(line.width() > 1), -(line.height() > 1));
    }
    m_pos = end;
}

void ExtentCanvas::pushPen(int width, Rgb) { m_pens.push_back(width); }

// The first pen, 1 wide, stays for good, so m_pens.back() is valid even after an unmatched pop.
void ExtentCanvas::popPen() {
    if (m_pens.size() > 1) m_pens.pop_back();
}

bool ExtentCanvas::clientSize(int&, int&) const { return false; }

bool ExtentCanvas::grabClient(Capture32&) { return false; }

}  // namespace zeprin::internal
