// The three passes of the template search on plane views: the coarse pass scores a lattice of
// pitch Sp over the whole image with the normalised correlation, the medium pass a lattice of
// pitch Sp2 around the coarse best with the covariance, the fine pass every position around
// the medium best, ending with the sub-pixel centre. Each pass writes its scores into a grid
// view by candidate index (when one is given) and returns its best.
#pragma once

#include <cstdint>

#include "engine/Planes.h"

namespace zeprin::internal {

class SearchWorkspace;

// Candidate positions along one axis: from first to first + (count - 1) × step; empty when
// count is 0. Positions are confined to the image (0 to imgSize - tpSize).
struct AxisRange {
    std::int64_t first = 0;
    std::int64_t step = 1;
    std::int64_t count = 0;
    std::int64_t at(std::int64_t i) const { return first + i * step; }
    std::int64_t last() const { return at(count - 1); }
};

// Coarse lattice: 0 to (img - tp) / Sp, in lattice indices; empty when the template is larger.
AxisRange coarseAxis(int imgSize, int tpSize, int Sp);
// The lattice indices of coarseAxis whose template lies within pixels from to from + size - 1
// (taken within the image): a search window's part of the whole image's lattice.
AxisRange coarseAxisWithin(std::int64_t from, std::int64_t size, int imgSize, int tpSize, int Sp);
// Medium: (best - 1) × Sp to (best + 1) × Sp in steps of Sp2, confined to the image.
AxisRange mediumAxis(std::int32_t best, int Sp, int Sp2, int imgSize, int tpSize);
// Fine: best - Sp2 to best + Sp2 in steps of 1, confined to the image.
AxisRange fineAxis(std::int32_t best, int Sp2, int imgSize, int tpSize);

// The sub-pixel position along one axis: the vertex of the parabola through the scores of the
// fine best (centre) and its lower and upper neighbours. Where a neighbour could not be scored,
// or the scores make no peak (denominator not negative), the whole-pixel position.
double subPixel(int pos, double lower, double centre, double upper, bool haveNeighbours);

// A pass's best: the first strictly greatest score above 0 in raster order (rows outer,
// columns inner), at a position in the pass's unit (lattice indices in the coarse pass,
// pixels in the others). found is false when no score is above 0.
struct PassBest {
    bool found = false;
    std::int32_t x = 0, y = 0;
    double score = 0;
};

// Candidate (i, j) of the coarse pass is lattice cell (i, j) of coarseAxis's ranges.
PassBest coarsePass(SearchWorkspace& ws, const PlaneView& img, const PlaneView& tp, int Sp, const GridView& grid);
// The same on part of the lattice: candidate (i, j) is lattice cell (xs.at(i), ys.at(j)), ranges
// of lattice indices in steps of 1 within coarseAxis's. The best is the whole search's wherever
// that lies within the ranges.
PassBest coarsePass(SearchWorkspace& ws, const PlaneView& img, const PlaneView& tp, int Sp, const AxisRange& xs,
                    const AxisRange& ys, const GridView& grid);

// Candidate (i, j) is the position (xs.at(i), ys.at(j)) of mediumAxis's ranges.
PassBest mediumPass(SearchWorkspace& ws, const PlaneView& img, const PlaneView& tp, int Sp, int Sp2,
                    std::int32_t coarseX, std::int32_t coarseY, const GridView& grid);

struct FineResult {
    PassBest best;
    double Xc = 0, Yc = 0;  // the sub-pixel centre plus the template offset
};

// Candidate (i, j) is the position (xs.at(i), ys.at(j)) of fineAxis's ranges. The grid must
// hold the cells of indices -1 to count along each axis too: the best's neighbours outside
// the window are scored there when their template window lies in the image.
FineResult finePass(SearchWorkspace& ws, const PlaneView& img, const PlaneView& tp, int Sp2, std::int32_t mediumX,
                    std::int32_t mediumY, double Tx, double Ty, const GridView& grid);

// Template 2's centre relative to template 1's, in pixels (X, Y) and after magnification and
// offset correction (DX2 = X × Kx + Ox, DY2 = Y × Ky + Oy).
struct Displacement {
    double X = 0, Y = 0, DX2 = 0, DY2 = 0;
};
Displacement displacement(double Xc1, double Yc1, double Xc2, double Yc2, double Kx, double Ky, double Ox, double Oy);

// The fine score N × STI − SI × ST of one position (statistics over every template pixel).
double fineScoreAt(SearchWorkspace& ws, const PlaneView& img, const PlaneView& tp, int cx, int cy);

// The normalised correlation (the coarse score, -1 to 1) of one position over every template
// pixel.
double correlationAt(SearchWorkspace& ws, const PlaneView& img, const PlaneView& tp, int cx, int cy);

}  // namespace zeprin::internal
