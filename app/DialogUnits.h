// Dialog units to pixels, the way the Windows dialog manager converts a dialog template:
// horizontal units × the font's average character width / 4, vertical units × its height / 8,
// each edge of a rectangle rounded on its own.
#pragma once

#include <QFont>
#include <QRect>

namespace zeprin {

struct DialogBaseUnits {
    int x;  // average character width
    int y;  // character height
};

// The font of the program's dialogs: ＭＳ Ｐゴシック 9 points, or the nearest Japanese face here.
QFont dialogFont();

DialogBaseUnits dialogBaseUnits(const QFont& font);

// a × b / c rounded half away from zero, as MulDiv does.
int mulDiv(int a, int b, int c);

// A modal frame with a caption and a system menu (close button), nothing to resize or minimise.
Qt::WindowFlags modalFrameFlags();

QRect mapDialogRect(const DialogBaseUnits& units, int x, int y, int width, int height);

}  // namespace zeprin
