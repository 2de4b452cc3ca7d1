// Helpers of the view's drawing that the desktop and the command line share.
#pragma once

#include <ctime>
#include <string>

namespace zeprin {

// The view's date and time line: "%Y年%m月%d日  %H : %M : %S".
std::string formatDateTimeLine(const std::tm& time);

// The result line of the overlay: "DX2=%fμm  DY2=%fμm".
std::string formatResultLine(double dx2, double dy2);

// The precise mode's line under it: both match scores and the standard uncertainties of DX2
// and DY2, "一致度1=%.4f  一致度2=%.4f  σDX2=%.4fμm  σDY2=%.4fμm".
std::string formatPreciseLine(double score1, double score2, double uDX2, double uDY2);

}  // namespace zeprin
