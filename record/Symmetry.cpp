// The record's template offsets: the symmetry of the template just read, its offsets stored
// in the record, and with the diagnostic flag OUTm4_*.txt.
#include "record/Symmetry.h"

#include <string>

#include "engine/TemplateOffset.h"
#include "platform/AtomicFile.h"
#include "formats/Messages.h"

namespace zeprin::internal {
namespace {

// Both public methods end up here; n is 1 for template 1, and another value selects template 2.
// Either early failure returns false before Tx and Ty are assigned, so the record then keeps its
// former offsets. A diagnostic table that cannot be written is reported, but the result is still
// true.
bool calcOffset(CImageProc& rec, int n) {
    const PlaneView t = n == 1 ? PlaneView{rec.Template1Width(), rec.Template1Height(), kPlaneStride, rec.Tp1S,
                                           rec.Tp1B, rec.Tp1G, rec.Tp1R}
                               : PlaneView{rec.Template2Width(), rec.Template2Height(), kPlaneStride, rec.Tp2S,
                                           rec.Tp2B, rec.Tp2G, rec.Tp2R};
    // References into the record, so the assignments further down change its fields directly.
    double& Tx = n == 1 ? rec.Tx1 : rec.Tx2;
    double& Ty = n == 1 ? rec.Ty1 : rec.Ty2;

    if (t.width < 1 || t.height < 1 || t.width > kTemplateMaxWidth || t.height > kTemplateMaxHeight) {
        rec.prompts().message(msg::templateNotLoaded(n));
        return false;
    }

    TemplateOffsetResult r;
    if (const auto f = templateOffset(t, n, false, r)) {
        rec.prompts().message(msg::japanese(*f));
        return false;
    }
    const TemplateSymmetry& s = r.symmetry;

    const bool diag = rec.m_bDiagOut == 1;
    std::string unwritten;
    const std::string signalPath = joinPath(rec.m_strDiagDir, n == 1 ? "OUTm4_1.txt" : "OUTm4_21.txt");
    // Without the flag, && stops before the writer runs. Failed paths gather in unwritten, for one
    // message at the end.
    if (diag && !writeSignalTable(s, n, signalPath)) unwritten += signalPath + "\n";

    Tx = r.Tx;
    // The message names the middle by integer division, 31 for a width of 63; the stored value
    // itself is r.Tx.
    if (!r.clearX) rec.prompts().message(msg::noSymmetryAxis(n, "X", n == 1 ? "Tx1" : "Tx2", t.width / 2));
    Ty = r.Ty;
    if (!r.clearY) rec.prompts().message(msg::noSymmetryAxis(n, "Y", n == 1 ? "Ty1" : "Ty2", t.height / 2));

    const std::string symmetryPath = joinPath(rec.m_strDiagDir, n == 1 ? "OUTm4_2.txt" : "OUTm4_22.txt");
    // Takes the new Tx and Ty, so it has to follow their assignment.
    if (diag && !writeSymmetryTable(s, n, Tx, Ty, symmetryPath)) unwritten += symmetryPath + "\n";

    if (!unwritten.empty()) rec.prompts().message(msg::tablesNotWritten(unwritten));
    return true;
}

}  // namespace

bool CImageProc::CalcTemplate1Offset() { return calcOffset(*this, 1); }
bool CImageProc::CalcTemplate2Offset() { return calcOffset(*this, 2); }

}  // namespace zeprin::internal
