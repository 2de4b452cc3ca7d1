/*
 * Checks the template's number and size, then fills the result from the model fit or from the
 * symmetry axes; only the first writes the uncertainties, only the second the symmetry workings.
 */
#include "engine/TemplateOffset.h"

#include "engine/PreciseSymmetry.h"

namespace zeprin::internal {

std::optional<Failure> templateOffset(const PlaneView& t, int n, bool precise, TemplateOffsetResult& out) {
    if (n != 1 && n != 2) return Failure::of(FailureKind::TemplateNumber, n);
    // Comes before the symmetry method, which would report an empty template as NoUsableLines.
    if (t.width < 1 || t.height < 1) return Failure::of(FailureKind::TemplateNotLoaded, n);
    if (precise) {
        const PreciseReference r = preciseReferencePoint(t);
        out.Tx = r.Tx;
        out.Ty = r.Ty;
        out.clearX = r.clearX;
        out.clearY = r.clearY;
        out.uTx = r.uTx;
        out.uTy = r.uTy;
        return std::nullopt;
    }
    if (!templateSymmetry(t, n, out.symmetry)) return Failure::of(FailureKind::NoUsableLines, n);
    out.Tx = out.symmetry.x.offset;
    out.Ty = out.symmetry.y.offset;
    out.clearX = out.symmetry.x.clear;
    out.clearY = out.symmetry.y.clear;
    return std::nullopt;
}

}  // namespace zeprin::internal
