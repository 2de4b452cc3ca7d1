/*
 * Writes the score tables of the three matching passes as tab-separated text: a title, the best
 * position, for the fine pass the centres as well, then the grid. The three public functions
 * differ in headings and scaling and share the row helpers, which append to a TableWriter in file
 * order. commit() comes last because it puts the file in place, and its result is the function's
 * result.
 */
#include "formats/PassTables.h"

#include "formats/TableWriter.h"

namespace zeprin::internal {
namespace {

// Whole-number positions go through d(); pairLine is the same four-column layout for reals.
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

// Column labels, then one row per y with the grid cells of every x.
template <typename LabelX, typename LabelY, typename Cell>
void grid(TableWriter& w, std::int64_t nx, std::int64_t ny, LabelX labelX, LabelY labelY, Cell cell) {
    // The leading tab leaves the corner above the row labels empty. Columns 10 and 20 give tab,
    // 10, tab, 20, tab, so the lines of the grid also end in a tab before CR LF.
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
            // cell writes its own number, which lets the caller choose the format. It gets the x
            // index first although the rows run over y.
            cell(i, j);
            w.tab();
        }
        w.endLine();
    }
}

void pixelGrid(TableWriter& w, const AxisRange& xs, const AxisRange& ys, const GridView& g) {
    grid(
        w, xs.count, ys.count, [&](std::int64_t i) { return xs.at(i); }, [&](std::int64_t j) { return ys.at(j); },
        [&](std::int64_t i, std::int64_t j) { w.f(g.at(i, j)); });
}

}  // namespace

bool writeCoarseTable(const std::string& path, int n, int Sp, std::int32_t Mxmax, std::int32_t Mymax,
                      const AxisRange& xs, const AxisRange& ys, const GridView& g) {
    TableWriter w(path);
    // Widened to 64 bits so that the products of lattice index and pitch below are not formed in
    // 32. With a pitch of 4, index 25 is shown as 100.
    const std::int64_t pitch = Sp;
    w.title(n == 1 ? "テンプレート１粗マッチング" : "テンプレート２粗マッチング");
    bestLine(w, n == 1 ? "Mxmax1=" : "Mxmax2=", Mxmax * pitch, n == 1 ? "Mymax1=" : "Mymax2=", Mymax * pitch);
    grid(
        w, xs.count, ys.count, [&](std::int64_t i) { return xs.at(i) * pitch; }, [&](std::int64_t j) { return ys.at(j) * pitch; },
        [&](std::int64_t i, std::int64_t j) { w.e(g.at(i, j)); });
    return w.commit();
}

bool writeMediumTable(const std::string& path, int n, std::int32_t Mxmax_2, std::int32_t Mymax_2,
                      const AxisRange& xs, const AxisRange& ys, const GridView& g) {
    TableWriter w(path);
    if (n == 1) {
        w.title("テンプレート１中マッチング");
        bestLine(w, "Mxmax1_2=", Mxmax_2, "Mymax1_2=", Mymax_2);
    } else {
        bestLine(w, "Mxmax2_2=", Mxmax_2, "Mymax2_2=", Mymax_2);
        w.title("テンプレート２中マッチング");
    }
    pixelGrid(w, xs, ys, g);
    return w.commit();
}

bool writeFineTable(const std::string& path, int n, std::int32_t Mxmax_3, std::int32_t Mymax_3, const Centres& c,
                    const AxisRange& xs, const AxisRange& ys, const GridView& g) {
    TableWriter w(path);
    if (n == 1) {
        w.title("テンプレート１精マッチング");
        bestLine(w, "Mxmax1_3=", Mxmax_3, "Mymax1_3=", Mymax_3);
        pairLine(w, "Xc1=", c.Xc1, "Yc1=", c.Yc1);
    } else {
        w.title("テンプレート２精マッチング");
        bestLine(w, "Mxmax2_3=", Mxmax_3, "Mymax2_3=", Mymax_3);
        pairLine(w, "Xc1=", c.Xc1, "Yc1=", c.Yc1);
        pairLine(w, "Xc2=", c.Xc2, "Yc2=", c.Yc2);
        // Template 2's centre minus template 1's: 10.5 and 12.0 give X=1.5.
        pairLine(w, "X=", c.Xc2 - c.Xc1, "Y=", c.Yc2 - c.Yc1);
    }
    pixelGrid(w, xs, ys, g);
    return w.commit();
}

}  // namespace zeprin::internal
