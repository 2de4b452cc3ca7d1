// Helpers of the view's drawing that the desktop and the command line share.
#pragma once

#include <ctime>
#include <string>

namespace zeprin {

// The view's date and time line: "%Y年%m月%d日  %H : %M : %S".
std::string formatDateTimeLine(const std::tm& time);

// The result line of the overlay: "DX2=%fμm  DY2=%fμm".
std::string formatResultLine(double dx2, double dy2);

}  // namespace zeprin
