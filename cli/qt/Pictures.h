// Inside the picture plug-in: the drawings behind the command line's entry points.
#pragma once

#include <string>

#include "cli/Pictures.h"

namespace zeprin::internal {

bool drawOverlayFile(const OverlayPicture& picture, const std::string& path, std::string& error);
bool drawChartFile(const ChartData& data, const std::string& path, std::string& error);

}  // namespace zeprin::internal
