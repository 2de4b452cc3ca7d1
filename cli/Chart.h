// A run at a glance: DX2 and DY2 over the run (each with its mean, ±3σ and the tolerance as
// lines, NG results marked) and the scatter of (DX2, DY2) with the tolerance box, as PNG or
// SVG. Drawn with Qt Gui; a command line built without Qt has no charts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/ResultFormat.h"

namespace zeprin {

struct ChartData {
    std::string title;
    std::vector<double> dx2, dy2;   // one per result in log order; NaN where it failed
    std::vector<unsigned char> ng;  // 1 where the result was judged NG
    std::optional<Tolerance> tolerance;
};

// False when this command line was built without Qt.
bool chartBuilt();

// True when the name ends in .png or .svg (any case).
bool chartFormatKnown(const std::string& path);

// Draws the chart and writes it by the name's extension; the target is replaced only by a
// complete file. False with the reason otherwise.
bool writeChart(const ChartData& data, const std::string& path, std::string& error);

}  // namespace zeprin
