// The six diagnostic tables: after each pass, its best position and the scores of every
// position it tried, y down the rows and x across the columns. Shift-JIS, CR LF line ends.
#include <string>

#include "measure/Search.h"
#include "measure/TableWriter.h"

namespace zeprin {
namespace {

// The names carry their own equals sign. The values are long long so that a 64-bit index times
// pitch is not narrowed.
void bestLine(TableWriter& w, const char* xName, long long x, const char* yName, long long y) {
    w.text(xName);
    w.tab();
    w.d(x);
    w.tab();
    w.text(yName);
    w.tab();
    w.d(y);
    w.endLine();
}

void pairLine(TableWriter& w, const char* xName, double x, const char* yName, double y) {
    w.text(xName);
    w.tab();
    w.f(x);
    w.tab();
    w.text(yName);
    w.tab();
    w.f(y);
    w.endLine();
}

// Column labels, then one row per y with the grid cells of every x. Positions are given by
// (index → position) for labels and (index → grid column / row) for cells.
template <typename LabelX, typename LabelY, typename Cell>
void grid(TableWriter& w, std::int64_t nx, std::int64_t ny, LabelX labelX, LabelY labelY, Cell cell) {
    // The empty first cell stands above the y labels, so each x label lines up with its scores.
    // Labels and cells alike are followed by a tab, even the last in a line.
    w.tab();
    for (std::int64_t i = 0; i < nx; ++i) {
        w.d(labelX(i));
        w.tab();
    }
    w.endLine();
    for (std::int64_t j = 0; j < ny; ++j) {
        w.d(labelY(j));
        w.tab();
        for (std::int64_t i = 0; i < nx; ++i) {
            cell(i, j);
            w.tab();
        }
        w.endLine();
    }
}

// Coarse scores are stored by lattice index, not by pixel: the cells use i and j as they are,
// while the labels and the best position are multiplied by the pitch. With Sp = 4, i = 3 is
// labelled 12 but read from column 3 of M.
bool writeCoarse(CImageProc& rec, int n) {
    const TemplateRefs t = templateRefs(rec, n);
    TableWriter w(joinPath(rec.m_strDiagDir, n == 1 ? "OUT1_1.txt" : "OUT2_1.txt"));
    const std::int64_t Sp = rec.Sp;
    w.title(n == 1 ? "テンプレート１粗マッチング" : "テンプレート２粗マッチング");
    bestLine(w, n == 1 ? "Mxmax1=" : "Mxmax2=", t.Mxmax * Sp, n == 1 ? "Mymax1=" : "Mymax2=", t.Mymax * Sp);
    // The axes are worked out again from the record, so the pitch and sizes must still be those
    // the pass ran with.
    const AxisRange xs = coarseAxis(rec.ImageWidth(), t.w, rec.Sp);
    const AxisRange ys = coarseAxis(rec.ImageHeight(), t.h, rec.Sp);
    grid(
        w, xs.count, ys.count, [&](std::int64_t i) { return i * Sp; }, [&](std::int64_t j) { return j * Sp; },
        [&](std::int64_t i, std::int64_t j) { w.e(t.M[i * kPlaneStride + j]); });
    return w.commit();
}

// Here a score lies at its pixel position, so one axis value serves as both label and index into
// M.
void pixelGrid(TableWriter& w, const TemplateRefs& t, const AxisRange& xs, const AxisRange& ys) {
    grid(
        w, xs.count, ys.count, [&](std::int64_t i) { return xs.at(i); }, [&](std::int64_t j) { return ys.at(j); },
        [&](std::int64_t i, std::int64_t j) { w.f(t.M[xs.at(i) * kPlaneStride + ys.at(j)]); });
}

bool writeMedium(CImageProc& rec, int n) {
    const TemplateRefs t = templateRefs(rec, n);
    TableWriter w(joinPath(rec.m_strDiagDir, n == 1 ? "OUT1_2.txt" : "OUT2_2.txt"));
    if (n == 1) {
        w.title("テンプレート１中マッチング");
        bestLine(w, "Mxmax1_2=", t.Mxmax_2, "Mymax1_2=", t.Mymax_2);
    } else {
        bestLine(w, "Mxmax2_2=", t.Mxmax_2, "Mymax2_2=", t.Mymax_2);
        w.title("テンプレート２中マッチング");
    }
    // The window is rebuilt around the coarse best, which is still a lattice index, so the coarse
    // pitch is needed as well as the medium one.
    pixelGrid(w, t, mediumAxis(t.Mxmax, rec.Sp, rec.Sp2, rec.ImageWidth(), t.w),
              mediumAxis(t.Mymax, rec.Sp, rec.Sp2, rec.ImageHeight(), t.h));
    return w.commit();
}

bool writeFine(CImageProc& rec, int n) {
    const TemplateRefs t = templateRefs(rec, n);
    TableWriter w(joinPath(rec.m_strDiagDir, n == 1 ? "OUT1_3.txt" : "OUT2_3.txt"));
    if (n == 1) {
        w.title("テンプレート１精マッチング");
        bestLine(w, "Mxmax1_3=", t.Mxmax_3, "Mymax1_3=", t.Mymax_3);
        pairLine(w, "Xc1=", rec.Xc1, "Yc1=", rec.Yc1);
    } else {
        w.title("テンプレート２精マッチング");
        bestLine(w, "Mxmax2_3=", t.Mxmax_3, "Mymax2_3=", t.Mymax_3);
        // The first centre is read as it stands in the record, so template 1 has to be matched
        // before template 2 for the difference below to belong to this image. With Xc1 = 100.25
        // and Xc2 = 340.75, X is 240.5.
        pairLine(w, "Xc1=", rec.Xc1, "Yc1=", rec.Yc1);
        pairLine(w, "Xc2=", rec.Xc2, "Yc2=", rec.Yc2);
        pairLine(w, "X=", rec.Xc2 - rec.Xc1, "Y=", rec.Yc2 - rec.Yc1);
    }
    pixelGrid(w, t, fineAxis(t.Mxmax_2, rec.Sp2, rec.ImageWidth(), t.w),
              fineAxis(t.Mymax_2, rec.Sp2, rec.ImageHeight(), t.h));
    return w.commit();
}

}  // namespace

// ProcessImage calls these through member pointers after each successful pass when the diagnostic
// flag is set; on false it notes the file for its closing message and goes on.
bool CImageProc::WriteOut1_1() { return writeCoarse(*this, 1); }
bool CImageProc::WriteOut1_2() { return writeMedium(*this, 1); }
bool CImageProc::WriteOut1_3() { return writeFine(*this, 1); }
bool CImageProc::WriteOut2_1() { return writeCoarse(*this, 2); }
bool CImageProc::WriteOut2_2() { return writeMedium(*this, 2); }
bool CImageProc::WriteOut2_3() { return writeFine(*this, 2); }

}  // namespace zeprin
