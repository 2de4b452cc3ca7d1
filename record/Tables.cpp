// The record's six diagnostic tables, written from its grids and best positions.
#include <string>

#include "formats/PassTables.h"
#include "record/Search.h"
#include "platform/AtomicFile.h"

namespace zeprin::internal {
namespace {

// The three writers read the same t.M for a given template, so each gives its own pass's table
// only while M still holds that pass's values. This one views M directly with the plane stride,
// without recordGrid.
bool writeCoarse(CImageProc& rec, int n) {
    const TemplateRefs t = templateRefs(rec, n);
    return writeCoarseTable(joinPath(rec.m_strDiagDir, n == 1 ? "OUT1_1.txt" : "OUT2_1.txt"), n, rec.Sp, t.Mxmax,
                            t.Mymax, coarseAxis(rec.ImageWidth(), t.w, rec.Sp),
                            coarseAxis(rec.ImageHeight(), t.h, rec.Sp), GridView{t.M, kPlaneStride, 1});
}

bool writeMedium(CImageProc& rec, int n) {
    const TemplateRefs t = templateRefs(rec, n);
    // The range is not read from the record but rebuilt from the coarse best position and both
    // pitches, so Mxmax, Mymax, Sp and Sp2 must still be those the search used.
    const AxisRange xs = mediumAxis(t.Mxmax, rec.Sp, rec.Sp2, rec.ImageWidth(), t.w);
    const AxisRange ys = mediumAxis(t.Mymax, rec.Sp, rec.Sp2, rec.ImageHeight(), t.h);
    return writeMediumTable(joinPath(rec.m_strDiagDir, n == 1 ? "OUT1_2.txt" : "OUT2_2.txt"), n, t.Mxmax_2,
                            t.Mymax_2, xs, ys, recordGrid(t.M, xs, ys));
}

bool writeFine(CImageProc& rec, int n) {
    const TemplateRefs t = templateRefs(rec, n);
    const AxisRange xs = fineAxis(t.Mxmax_2, rec.Sp2, rec.ImageWidth(), t.w);
    const AxisRange ys = fineAxis(t.Mymax_2, rec.Sp2, rec.ImageHeight(), t.h);
    // The centres of both templates are passed whichever n is written, so for template 1 the
    // values of Xc2 and Yc2 are whatever the record holds at that moment.
    return writeFineTable(joinPath(rec.m_strDiagDir, n == 1 ? "OUT1_3.txt" : "OUT2_3.txt"), n, t.Mxmax_3,
                          t.Mymax_3, Centres{rec.Xc1, rec.Yc1, rec.Xc2, rec.Yc2}, xs, ys, recordGrid(t.M, xs, ys));
}

}  // namespace

bool CImageProc::WriteOut1_1() { return writeCoarse(*this, 1); }
bool CImageProc::WriteOut1_2() { return writeMedium(*this, 1); }
bool CImageProc::WriteOut1_3() { return writeFine(*this, 1); }
bool CImageProc::WriteOut2_1() { return writeCoarse(*this, 2); }
bool CImageProc::WriteOut2_2() { return writeMedium(*this, 2); }
bool CImageProc::WriteOut2_3() { return writeFine(*this, 2); }

}  // namespace zeprin::internal
