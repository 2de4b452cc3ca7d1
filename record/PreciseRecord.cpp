// The record's operations in the precise mode: the centres refined from the fine bests, and
// the reference points of the templates just read, over views of the record's own planes.
#include "engine/Precise.h"
#include "engine/TemplateOffset.h"
#include "record/Search.h"
#include "formats/Messages.h"

namespace zeprin {

bool CImageProc::PreciseCentres(bool passed1, bool passed2) {
    const TemplateRefs t1 = templateRefs(*this, 1);
    const TemplateRefs t2 = templateRefs(*this, 2);
    const PreciseParameters p{Tx1, Ty1, Tx2, Ty2, Kx, Ky, Ox, Oy};
    const PreciseMeasurement m =
        preciseMeasure(searchWork(), recordImage(*this), recordTemplate(t1), recordTemplate(t2), passed1 ? Mxmax1_3 : -1,
                       passed1 ? Mymax1_3 : -1, passed2 ? Mxmax2_3 : -1, passed2 ? Mymax2_3 : -1, p);
    if (!m.c1.found || !m.c2.found) {
        prompts().message(msg::templateNotFoundPrecise(m.c1.found ? 2 : 1));
        return false;
    }
    Xc1 = m.Xc1;
    Yc1 = m.Yc1;
    Xc2 = m.Xc2;
    Yc2 = m.Yc2;
    X = m.X;
    Y = m.Y;
    DX2 = m.DX2;
    DY2 = m.DY2;
    m_precise = PreciseResult{m.c1.score, m.c2.score, m.uXc1, m.uYc1, m.uXc2, m.uYc2, m.uX, m.uY, m.uDX2, m.uDY2};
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
    if (!r.clearX) prompts().message(msg::noSymmetryAxis(n, "X", n == 1 ? "Tx1" : "Tx2", static_cast<int>(r.Tx)));
    if (!r.clearY) prompts().message(msg::noSymmetryAxis(n, "Y", n == 1 ? "Ty1" : "Ty2", static_cast<int>(r.Ty)));
    return true;
}

}  // namespace zeprin
