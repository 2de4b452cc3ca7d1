// The precise mode's reference points: the centre about which the template is symmetric, at
// any sub-pixel position. The template is laid over its own point reflection (rotated by half
// a turn) by the model fit of PreciseFit.h; the shift that matches them is twice the centre's
// distance from the template's middle. Where the point reflection does not match, each axis
// is tried on its own with the template's mirror image across it. In a cut template the fit
// starts from the whole-pixel shift that best correlates the band-passed template with its
// reflection; the whole template places the reflection there and the mark's neighbourhood
// judges the match. The centre found is found again through a sharper filter, under which
// the background's waves weigh less against the mark's edges.
#pragma once

#include <string>

#include "engine/Planes.h"

namespace zeprin::internal {

struct PreciseReference {
    // Each direction is clear when the template matches its reflection there; otherwise its
    // offset is the middle of the template and reason says why.
    bool clearX = false, clearY = false;
    double Tx = 0, Ty = 0;    // in template pixels, like the symmetry method's offsets
    double uTx = 0, uTy = 0;  // standard uncertainties
    // How much of the template's variation its reflection explains (1: perfectly symmetric).
    double symmetryX = 0, symmetryY = 0;
    double pointSymmetry = 0;  // of the half-turn
    std::string reason;
};

struct PreciseReferenceOptions {
    // Below this share of the variation near the mark explained by a reflection, the
    // reflection is no match. An L shape reaches about 0.25 on white and 0.6 on texture, a
    // centred mark 1 on white and mostly 0.65 to 0.95 on texture.
    double minSymmetry = 0.6;
    double preBlur = 2.0;
    // For a cut template: the difference of Gaussians that weighs the texture's slow shading
    // down against the mark's edges, and the comparison kept to the mark's neighbourhood.
    double highPass = 2.0;
    bool markOnly = true;
    // For a cut template, the centre found through that filter is found again through a
    // sharper one (pre-blur and high-pass variances; none where refineBlur is 0).
    double refineBlur = 0.5, refineHighPass = 0.5;
};

PreciseReference preciseReferencePoint(const PlaneView& tmpl, const PreciseReferenceOptions& options = {});

}  // namespace zeprin::internal
