// The record's template search: the coarse, medium and fine passes of the engine (Passes.h)
// over the record's own planes and grids, with the record's best-position fields.
#pragma once

#include <cstdint>

#include "engine/Passes.h"
#include "engine/Sequence.h"
#include "record/ImageProc.h"

namespace zeprin::internal {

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

// The record's planes as views (stride 600).
PlaneView recordImage(const CImageProc& rec);
PlaneView recordTemplate(const TemplateRefs& t);
// A grid of the record by the candidate indices of a pass over the pixel ranges xs, ys: the
// cell x × 600 + y of the position (x, y).
GridView recordGrid(double* M, const AxisRange& xs, const AxisRange& ys);

bool coarseMatch(CImageProc& rec, TemplateRefs t);
bool mediumMatch(CImageProc& rec, TemplateRefs t);
bool fineMatch(CImageProc& rec, TemplateRefs t);

// The record's best positions, centres and displacement as the sequence takes them, and back;
// a result with the precise mode's uncertainties also sets m_precise.
SequenceResult recordResults(const CImageProc& rec);
void storeRecordResults(CImageProc& rec, const SequenceResult& r);

// The record's parameters as the sequence takes them, with the reference points' uncertainties
// where they still describe the offsets.
SequenceParameters recordParameters(const CImageProc& rec);

// The fine score N × STI − SI × ST of one position (statistics over every template pixel).
double fineScoreAt(CImageProc& rec, const TemplateRefs& t, int cx, int cy);

}  // namespace zeprin::internal
