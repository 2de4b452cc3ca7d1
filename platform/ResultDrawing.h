// What the view draws over a measured picture, for the desktop's view and the command line's
// overlay alike: the picture at the top left, the result line (and in the precise mode the
// line of scores and uncertainties, under a doubtful match its warning in red, and with a
// tolerance the verdict, large), a cross through template 1's centre and the red line towards
// template 2's, enlarged DM times when the displacement is shorter than MR pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/BitmapTypes.h"
#include "platform/Canvas.h"

namespace zeprin::internal {

struct PreciseLine {
    double score1 = 0, score2 = 0, uDX2 = 0, uDY2 = 0;
};

struct ResultDrawing {
    // The picture as a device-independent bitmap; its height places the cross.
    const BITMAPINFO* info = nullptr;
    const std::uint8_t* bits = nullptr;
    std::size_t bitsSize = 0;
    double DX2 = 0, DY2 = 0, Xc1 = 0, Yc1 = 0, X = 0, Y = 0;
    double MR = 0, DM = 0;
    std::optional<PreciseLine> precise;
    // The warning of a score below the floor, one line per template; empty for none.
    std::string warning;
    // The verdict by a tolerance, "OK" or "NG", drawn large under the lines above (green or
    // red); empty for none.
    std::string judgement;
};

void drawResult(Canvas& dc, const ResultDrawing& r);

// The view's date and time line: "%Y年%m月%d日  %H : %M : %S".
std::string formatDateTimeLine(const std::tm& time);

// The result line: "DX2=%fμm  DY2=%fμm".
std::string formatResultLine(double dx2, double dy2);

// A score or an uncertainty as the precise mode's line writes it: four decimals, whatever the
// process's locale.
std::string formatFourDecimals(double v);

// The precise mode's line under it: both match scores and the standard uncertainties of DX2
// and DY2, "一致度1=%.4f  一致度2=%.4f  σDX2=%.4fμm  σDY2=%.4fμm".
std::string formatPreciseLine(double score1, double score2, double uDX2, double uDY2);

}  // namespace zeprin::internal
