// The diagnostic tables of the passes, from the best positions and a pass's grid view: after
// each pass, its best position and the scores of every position it tried, y down the rows and
// x across the columns. Shift-JIS, CR LF line ends; false when the file could not be written.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Passes.h"
#include "engine/Planes.h"

namespace zeprin::internal {

// OUT1_1.txt / OUT2_1.txt: the coarse best (lattice indices, shown in pixels) and the lattice
// cells xs × ys of coarseAxis (or a window's part of it), grid by candidate index.
bool writeCoarseTable(const std::string& path, int n, int Sp, std::int32_t Mxmax, std::int32_t Mymax,
                      const AxisRange& xs, const AxisRange& ys, const GridView& grid);

// OUT1_2.txt / OUT2_2.txt: the medium best and the cells of mediumAxis's ranges.
bool writeMediumTable(const std::string& path, int n, std::int32_t Mxmax_2, std::int32_t Mymax_2,
                      const AxisRange& xs, const AxisRange& ys, const GridView& grid);

// The centres of a fine table: template 1's alone in OUT1_3.txt, both in OUT2_3.txt.
struct Centres {
    double Xc1 = 0, Yc1 = 0, Xc2 = 0, Yc2 = 0;
};

// OUT1_3.txt / OUT2_3.txt: the fine best, the centres, and the cells of fineAxis's ranges.
bool writeFineTable(const std::string& path, int n, std::int32_t Mxmax_3, std::int32_t Mymax_3, const Centres& c,
                    const AxisRange& xs, const AxisRange& ys, const GridView& grid);

}  // namespace zeprin::internal
