#include "platform/qt/QtCanvas.h"

#include <QFontMetrics>
#include <utility>

#include "platform/qt/DibImage.h"

namespace zeprin::internal {
namespace {

QPen solidPen(int width, const QColor& colour, bool fineDevice) {
    if (width <= 1) {
        // A one-pixel pen: flat ends leave out the end point, as LineTo does. On a device of
        // more pixels than the drawing's (a screen at 200 %) it is one drawing pixel wide, not
        // one device pixel.
        QPen pen(colour, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setCosmetic(!fineDevice);
        return pen;
    }
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Lines far outside any page are clipped here: the raster engine works in fixed point.
constexpr int kReach = 1 << 20;

bool clipToReach(QPointF& a, QPointF& b) {
    // Liang-Barsky against the square of side 2 × kReach.
    double t0 = 0, t1 = 1;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() + kReach, kReach - a.x(), a.y() + kReach, kReach - a.y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
    const QPointF a0 = a;
    a = QPointF(a0.x() + t0 * dx, a0.y() + t0 * dy);
    b = QPointF(a0.x() + t1 * dx, a0.y() + t1 * dy);
    return true;
}

}  // namespace

QStringList japaneseFontFamilies() {
    return {"Noto Sans CJK JP", "IPAPGothic", "IPAGothic", "VL Gothic", "TakaoGothic"};
}

QFont viewFont() {
    QFont font;
    font.setFamilies(japaneseFontFamilies());
    // The view writes its lines 20 pixels apart, as the system font's lines fit: a Japanese
    // face is taller for its size, so it gets the largest size whose line fits.
    for (int pixels = 16; pixels > 8; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= kViewLinePitch) break;
    }
    return font;
}

QtCanvas::QtCanvas(QPainter& painter, const QImage* client)
    : m_painter(painter),
      m_client(client),
      m_font(viewFont()),
      m_fineDevice(painter.device() && painter.device()->devicePixelRatioF() != 1) {
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    // Pictures enlarged for a screen of more pixels are enlarged smoothly.
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, m_fineDevice);
    m_pens.push_back(solidPen(1, Qt::black, m_fineDevice));
    m_painter.setPen(m_pens.back());
}

void QtCanvas::drawBitmap(const BITMAPINFO& info, const std::uint8_t* bits, std::size_t bitsSize) {
    const QImage img = dibToImage(info, bits, bitsSize);
    if (!img.isNull()) m_painter.drawImage(QRect(0, 0, img.width(), img.height()), img);
}

QFont largeViewFont() {
    QFont font;
    font.setFamilies(japaneseFontFamilies());
    font.setBold(true);
    for (int pixels = Canvas::kLargeTextHeight; pixels > 8; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= Canvas::kLargeTextHeight) break;
    }
    return font;
}

void QtCanvas::textOut(int x, int y, const std::string& s) { text(x, y, s, m_font); }

void QtCanvas::textOutLarge(int x, int y, const std::string& s) { text(x, y, s, largeViewFont()); }

void QtCanvas::text(int x, int y, const std::string& text, const QFont& font) {
    m_painter.save();
    m_painter.setFont(font);
    m_painter.setPen(QColor(m_textColour.r, m_textColour.g, m_textColour.b));
    m_painter.setBackgroundMode(Qt::OpaqueMode);
    m_painter.setBackground(Qt::white);
    const QFontMetrics fm(font, m_painter.device());
    m_painter.drawText(QPoint(x, y + fm.ascent()), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    m_painter.restore();
}

Rgb QtCanvas::setTextColour(Rgb colour) { return std::exchange(m_textColour, colour); }

void QtCanvas::moveTo(int x, int y) { m_pos = QPoint(x, y); }

void QtCanvas::lineTo(int x, int y) {
    const QPoint end(x, y);
    // A segment of no length draws nothing.
    if (end != m_pos) {
        QPointF a(m_pos), b(end);
        if (m_fineDevice && m_pens.back().widthF() <= 1) {
            // A pixel-wide pen on a finer device: the line runs through the middle of its
            // pixels, across its direction, so that it covers the pixels a screen at 1 lights.
            const QPointF across(a.x() == b.x() || a.y() != b.y() ? 0.5 : 0, a.y() == b.y() || a.x() != b.x() ? 0.5 : 0);
            a += across;
            b += across;
        }
        if (clipToReach(a, b)) m_painter.drawLine(a, b);
    }
    m_pos = end;
}

void QtCanvas::pushPen(int width, Rgb colour) {
    m_pens.push_back(solidPen(width, QColor(colour.r, colour.g, colour.b), m_fineDevice));
    m_painter.setPen(m_pens.back());
}

void QtCanvas::popPen() {
    if (m_pens.size() > 1) m_pens.pop_back();
    m_painter.setPen(m_pens.back());
}

bool QtCanvas::clientSize(int& width, int& height) const {
    if (!m_client) return false;
    width = m_client->width();
    height = m_client->height();
    return true;
}

bool QtCanvas::grabClient(Capture32& out) {
    if (!m_client) return false;
    const QImage img = m_client->format() == QImage::Format_RGB32 ? *m_client
                                                                   : m_client->convertToFormat(QImage::Format_RGB32);
    out.width = img.width();
    out.height = img.height();
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    std::uint8_t* p = out.pixels.data();
    for (int y = 0; y < out.height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < out.width; ++x) {
            *p++ = static_cast<std::uint8_t>(qBlue(row[x]));
            *p++ = static_cast<std::uint8_t>(qGreen(row[x]));
            *p++ = static_cast<std::uint8_t>(qRed(row[x]));
            *p++ = 0;
        }
    }
    return true;
}

}  // namespace zeprin::internal
