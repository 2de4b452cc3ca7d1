// The record's operations in the precise mode: the centres refined from the fine bests, and
// the reference points of the templates just read, over views of the record's own planes.
#include "engine/Sequence.h"
#include "engine/TemplateOffset.h"
#include "record/Search.h"
#include "formats/Messages.h"

namespace zeprin::internal {

bool CImageProc::PreciseCentres(bool passed1, bool passed2) {
    SequenceResult r = recordResults(*this);
    const bool passed[2] = {passed1, passed2};
    const auto failure = refineCentres(searchWork(), recordImage(*this), recordTemplate(templateRefs(*this, 1)),
                                       recordTemplate(templateRefs(*this, 2)), passed,
                                       recordParameters(*this), r);
    if (failure) {
        prompts().message(msg::japanese(*failure));
        return false;
    }
    storeRecordResults(*this, r);
    return true;
}

bool CImageProc::CalcPreciseTemplateOffset(int n) {
    const PlaneView t = recordTemplate(templateRefs(*this, n));
    if (t.width < 1 || t.height < 1 || t.width > kTemplateMaxWidth || t.height > kTemplateMaxHeight) {
        prompts().message(msg::templateNotLoaded(n));
        return false;
    }
    TemplateOffsetResult r;
    if (const auto f = templateOffset(t, n, true, r)) {
        prompts().message(msg::japanese(*f));
        return false;
    }
    (n == 1 ? Tx1 : Tx2) = r.Tx;
    (n == 1 ? Ty1 : Ty2) = r.Ty;
    m_preciseOffset[n - 1] = {r.Tx, r.Ty, r.uTx, r.uTy, true};
    if (!r.clearX) prompts().message(msg::noSymmetryAxis(n, "X", n == 1 ? "Tx1" : "Tx2", static_cast<int>(r.Tx)));
    if (!r.clearY) prompts().message(msg::noSymmetryAxis(n, "Y", n == 1 ? "Ty1" : "Ty2", static_cast<int>(r.Ty)));
    return true;
}

}  // namespace zeprin::internal
