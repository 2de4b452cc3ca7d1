// The template search: coarse, medium and fine passes over the record's planes, and the
// candidate ranges that the passes and their diagnostic tables share.
#pragma once

#include <cstdint>

#include "record/ImageProc.h"

namespace zeprin {

// One template's planes, size, grid and result fields inside the record.
struct TemplateRefs {
    int n;  // 1 or 2
    const std::int16_t* S;
    const std::int16_t* B;
    const std::int16_t* G;
    const std::int16_t* R;
    int w, h;
    double* M;
    std::int32_t& Mxmax;
    std::int32_t& Mymax;
    std::int32_t& Mxmax_2;
    std::int32_t& Mymax_2;
    std::int32_t& Mxmax_3;
    std::int32_t& Mymax_3;
    double& Tx;
    double& Ty;
    double& Xc;
    double& Yc;
};

TemplateRefs templateRefs(CImageProc& rec, int n);

// Candidate positions along one axis: from first to last inclusive in steps of step; empty
// when count is 0. Positions are confined to the image (0 to imgSize - tpSize).
struct AxisRange {
    std::int64_t first = 0;
    std::int64_t step = 1;
    std::int64_t count = 0;
    std::int64_t at(std::int64_t i) const { return first + i * step; }
};

// Coarse lattice: 0 to (img - tp) / Sp, in lattice indices; empty when the template is larger.
AxisRange coarseAxis(int imgSize, int tpSize, int Sp);
// Medium: (best - 1) × Sp to (best + 1) × Sp in steps of Sp2, confined to the image.
AxisRange mediumAxis(std::int32_t best, int Sp, int Sp2, int imgSize, int tpSize);
// Fine: best - Sp2 to best + Sp2 in steps of 1, confined to the image.
AxisRange fineAxis(std::int32_t best, int Sp2, int imgSize, int tpSize);

bool coarseMatch(CImageProc& rec, TemplateRefs t);
bool mediumMatch(CImageProc& rec, TemplateRefs t);
bool fineMatch(CImageProc& rec, TemplateRefs t);

// The sub-pixel position along one axis: the vertex of the parabola through the scores of the
// fine best (centre) and its lower and upper neighbours. Where a neighbour could not be scored,
// or the scores make no peak (denominator not negative), the whole-pixel position.
double subPixel(int pos, double lower, double centre, double upper, bool haveNeighbours);

// The fine score N × STI − SI × ST of one position (statistics over every template pixel).
double fineScoreAt(CImageProc& rec, const TemplateRefs& t, int cx, int cy);

}  // namespace zeprin
