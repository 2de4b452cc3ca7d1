// A run at a glance: DX2 and DY2 over the run (each with its mean, ±3σ and the tolerance as
// lines, NG results marked) and the scatter of (DX2, DY2) with the tolerance box, as PNG or
// SVG, drawn with Qt Gui by the picture plug-in (Pictures.h). With a tolerance, the legend
// gives the process capability (Cp, Cpk) of DX2 and DY2.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/ResultFormat.h"

namespace zeprin::internal {

struct ChartData {
    std::string title;
    std::vector<double> dx2, dy2;   // one per result in log order; NaN where it failed
    std::vector<unsigned char> ng;  // 1 where the result was judged NG
    std::optional<Tolerance> tolerance;
    std::string period;  // the times the results were chosen by, or empty
};

}  // namespace zeprin::internal
