/*
 * Maps dialog units to pixels, horizontally in quarters and vertically in eighths of base units
 * that grow with the DPI, and fits fonts and labels to them.
 */
#include "app/DialogUnits.h"

#include <QFontMetrics>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/qt/QtCanvas.h"

namespace zeprin::internal {

DialogBaseUnits intendedDialogUnits(int dpiX, int dpiY) { return {mulDiv(6, dpiX, 96), mulDiv(12, dpiY, 96)}; }

QFont dialogFont(const DialogBaseUnits& units) {
    QFont font;
    font.setFamilies(QStringList{QString::fromUtf8("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic")} + japaneseFontFamilies());
    const int line = units.y * 10 / 8;
    // Shrinks the font until its height fits the line: units.y = 12 allows 15 pixels. If none
    // fits, 7 pixels remains.
    for (int pixels = units.y; pixels > 6; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= line) break;
    }
    return font;
}

QRect mapLabelRect(const DialogBaseUnits& units, const QFont& font, int x, int y, int width, int height) {
    const QRect r = mapDialogRect(units, x, y, width, height);
    const int line = std::max(r.height(), QFontMetrics(font).height());
    // Grows about the middle: 12 pixels for a 15-pixel font moves the top up by 1.
    return QRect(r.x(), r.y() - (line - r.height()) / 2, r.width(), line);
}

int mulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const std::int64_t n = std::int64_t{a} * b;
    // Rounds halves away from zero: 11 × 6 / 4 = 16.5 gives 17.
    const std::int64_t q = (std::llabs(n) + std::llabs(c) / 2) / std::llabs(c);
    return static_cast<int>(((n < 0) != (c < 0)) ? -q : q);
}

Qt::WindowFlags modalFrameFlags() {
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
}

QRect mapDialogRect(const DialogBaseUnits& u, int x, int y, int width, int height) {
    const int left = mulDiv(x, u.x, 4);
    const int top = mulDiv(y, u.y, 8);
    // Edges are mapped, not sizes, so neighbouring rectangles meet without a gap.
    const int right = mulDiv(x + width, u.x, 4);
    const int bottom = mulDiv(y + height, u.y, 8);
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace zeprin::internal
