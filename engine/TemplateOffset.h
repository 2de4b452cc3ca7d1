// A template's reference point, once for every caller: by the symmetry method (with the
// signals and symmetry values its tables show) or, in the precise mode, by the model fit of
// the template against its own reflections.
#pragma once

#include <optional>

#include "engine/Failure.h"
#include "engine/Planes.h"
#include "engine/SymmetryAxis.h"

namespace zeprin::internal {

struct TemplateOffsetResult {
    double Tx = 0, Ty = 0;
    // False where no axis stood out (or, precise, no reflection matched): the middle was taken.
    bool clearX = false, clearY = false;
    double uTx = 0, uTy = 0;    // the precise mode's standard uncertainties
    TemplateSymmetry symmetry;  // the symmetry method's workings, for its tables
};

// Template n's (1 or 2) reference point. An empty template is TemplateNotLoaded; one whose
// every row or column is near-white or black is NoUsableLines.
std::optional<Failure> templateOffset(const PlaneView& t, int n, bool precise, TemplateOffsetResult& out);

}  // namespace zeprin::internal
