/*
 * Writes two tab-separated tables from one TemplateSymmetry: its signals, and its symmetry values
 * headed by the offsets Tx and Ty. Each lists the x direction first and then y through the same
 * helper, and returns what commit() reports after the last line.
 */
#include "formats/SymmetryTables.h"

#include "formats/TableWriter.h"

namespace zeprin::internal {
namespace {

void signalLines(TableWriter& out, const LineSignals& g) {
    for (std::size_t i = 0; i < g.S.size(); ++i) {
        out.d(static_cast<long long>(i));
        // The order matches the four column headings. B, G and R are read at S's indices and so
        // need at least its length.
        for (std::int32_t v : {g.S[i], g.B[i], g.G[i], g.R[i]}) {
            out.tab();
            out.d(v);
        }
        out.endLine();
    }
}

// The first candidate is searched but not listed: the lines run from h + 1 to h + 19.
void symmetryLines(TableWriter& out, const std::vector<double>& MT, int h) {
    for (int k = h + 1; k < h + kSymmetryCandidates; ++k) {
        out.d(k - kSignalMargin);
        out.tab();
        out.f(MT[k]);
        out.endLine();
    }
}

}  // namespace

bool writeSignalTable(const TemplateSymmetry& s, int n, const std::string& path) {
    TableWriter out(path);
    out.title(n == 1 ? "テンプレート１-1次元信号" : "テンプレート2-1次元信号");
    out.text("i\tGx[i]\tGxb[i]\tGxg[i]\tGxr[i]");
    out.endLine();
    signalLines(out, s.gx);
    out.text("i\tGy[i]\tGyb[i]\tGyg[i]\tGyr[i]");
    out.endLine();
    signalLines(out, s.gy);
    return out.commit();
}

bool writeSymmetryTable(const TemplateSymmetry& s, int n, double Tx, double Ty, const std::string& path) {
    TableWriter out(path);
    out.title(n == 1 ? "テンプレート１-対称性演算" : "テンプレート2-対称性演算");
    out.text(n == 1 ? "Tx1=\t" : "Tx2=\t");
    out.f(Tx);
    out.text(n == 1 ? "\tTy1=" : "\tTy2=");
    out.f(Ty);
    out.endLine();
    out.text("k\tMTx[k]");
    out.endLine();
    // Half the width, rounded down, is where the candidates start: a width of 101 gives 50 and
    // lists k from 51 to 69, printed less kSignalMargin.
    symmetryLines(out, s.MTx, s.width / 2);
    out.text("k\tMTy[k]");
    out.endLine();
    symmetryLines(out, s.MTy, s.height / 2);
    return out.commit();
}

}  // namespace zeprin::internal
