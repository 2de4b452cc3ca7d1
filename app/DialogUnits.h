// Dialog units to pixels, the way the Windows dialog manager converts a dialog template:
// horizontal units × the font's average character width / 4, vertical units × its height / 8,
// each edge of a rectangle rounded on its own.
#pragma once

#include <QFont>
#include <QRect>

namespace zeprin::internal {

struct DialogBaseUnits {
    int x;  // average character width
    int y;  // character height
};

// The base units the dialogs were laid out for: those of ＭＳ Ｐゴシック 9 points (6 × 12 pixels
// at 96 dots per inch), at the screen's resolution. Taken from the metrics of the Japanese faces
// here instead, the parameter dialog grew to 600 × 733 pixels.
DialogBaseUnits intendedDialogUnits(int dpiX, int dpiY);

// The font the dialogs write in: ＭＳ Ｐゴシック where it is installed, else the largest size of
// a Japanese face here whose line fits a label's 8 units with its 2 units of leading.
QFont dialogFont(const DialogBaseUnits& units);

// A label's rectangle in dialog units, made as tall as the font's line and kept level with the
// middle of the rectangle, so that no glyph is cut off.
QRect mapLabelRect(const DialogBaseUnits& units, const QFont& font, int x, int y, int width, int height);

// a × b / c rounded half away from zero, as MulDiv does.
int mulDiv(int a, int b, int c);

// A modal frame with a caption and a system menu (close button), nothing to resize or minimise.
Qt::WindowFlags modalFrameFlags();

QRect mapDialogRect(const DialogBaseUnits& units, int x, int y, int width, int height);

}  // namespace zeprin::internal
