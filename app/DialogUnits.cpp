#include "app/DialogUnits.h"

#include <QFontMetrics>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

#include "platform/qt/QtCanvas.h"

namespace zeprin {

QFont dialogFont() {
    QFont font;
    // The dialog's own font where Windows fonts are installed, ours otherwise.
    font.setFamilies(QStringList{QString::fromUtf8("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic")} + japaneseFontFamilies());
    font.setPointSize(9);
    return font;
}

DialogBaseUnits dialogBaseUnits(const QFont& font) {
    const QFontMetrics fm(font);
    // The dialog manager's average: the width of the 52 letters, halved twice with rounding.
    const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(letters / 26 + 1) / 2, fm.height()};
}

int mulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const std::int64_t n = std::int64_t{a} * b;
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
    const int right = mulDiv(x + width, u.x, 4);
    const int bottom = mulDiv(y + height, u.y, 8);
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace zeprin
