// Template reference points by symmetry. Each template is reduced to mean colour signals of
// its columns and rows (near-white pixels left out, scaled by 200); in each direction the
// axis about which the signal is most symmetric among twenty candidates around the middle is
// refined to a fraction of a pixel. With the diagnostic flag, OUTm4_*.txt record the signals
// and the symmetry values.
#include "measure/Symmetry.h"

#include <cstdint>
#include <string>

#include "measure/TableWriter.h"
#include "measure/WhiteMask.h"
#include "platform/AtomicFile.h"
#include "record/Texts.h"

namespace zeprin {

SymmetryAxis chooseSymmetryAxis(const double* MT, int h) {
    int best = -1;
    double bestValue = 0.0;
    bool allEqual = true;
    for (int k = h; k < h + kSymmetryCandidates; ++k) {
        if (MT[k] > bestValue) {
            bestValue = MT[k];
            best = k;
        }
        if (MT[k] != MT[h]) allEqual = false;
    }
    // Twenty equal positive values come from signals flat in each colour: the first would win
    // only by the order of the scan.
    if (best < 0 || allEqual) return {static_cast<double>(h), false};

    const double Mm = MT[best - 1];
    const double M0 = MT[best];
    const double Mp = MT[best + 1];
    const double den = (Mm - 2.0 * M0) + Mp;
    // Only a first or last candidate can meet a neighbour outside that is as high; the
    // parabola then opens upwards or is a line, and its vertex means nothing.
    if (!(den < 0.0)) return {static_cast<double>(best - kSignalMargin), true};
    const double r = (0.5 * (Mp - Mm)) / den;
    return {(best - r) - kSignalMargin, true};
}

namespace {

// One set of four signals (S, B, G, R) along one direction; entry i belongs to line i - 10.
struct Signals {
    std::int32_t S[kSignalCapacity];
    std::int32_t B[kSignalCapacity];
    std::int32_t G[kSignalCapacity];
    std::int32_t R[kSignalCapacity];
};

struct TemplatePlanes {
    int n;
    const std::int16_t* S;
    const std::int16_t* B;
    const std::int16_t* G;
    const std::int16_t* R;
    int W, H;
};

// The mean colours of each line (a row when rows is true, else a column) over its pixels
// below the near-white bound, then the margin fill: every entry whose S is 0 takes the means
// over the valid lines. False when no line is valid; the means would divide by zero.
bool lineSignals(const TemplatePlanes& t, bool rows, Signals& g) {
    const int lines = rows ? t.H : t.W;
    const int along = rows ? t.W : t.H;
    const int size = lines + 2 * kSignalMargin;
    for (int i = 0; i < size; ++i) g.S[i] = g.B[i] = g.G[i] = g.R[i] = 0;

    int valid = 0;
    std::int32_t sumS = 0, sumB = 0, sumG = 0, sumR = 0;
    for (int line = 0; line < lines; ++line) {
        std::int32_t n = 0, s = 0, b = 0, gr = 0, r = 0;
        for (int j = 0; j < along; ++j) {
            const int idx = rows ? j * kPlaneStride + line : line * kPlaneStride + j;
            if (t.S[idx] >= kNearWhiteSum) continue;
            ++n;
            s += t.S[idx];
            b += t.B[idx];
            gr += t.G[idx];
            r += t.R[idx];
        }
        if (n == 0) continue;
        const int i = line + kSignalMargin;
        g.S[i] = (200 * s) / n;
        g.B[i] = (200 * b) / n;
        g.G[i] = (200 * gr) / n;
        g.R[i] = (200 * r) / n;
        if (g.S[i] != 0) {
            ++valid;
            sumS += g.S[i];
            sumB += g.B[i];
            sumG += g.G[i];
            sumR += g.R[i];
        }
    }
    if (valid == 0) return false;

    const std::int32_t meanS = sumS / valid, meanB = sumB / valid, meanG = sumG / valid, meanR = sumR / valid;
    for (int i = 0; i < size; ++i) {
        if (g.S[i] != 0) continue;
        g.S[i] = meanS;
        g.B[i] = meanB;
        g.G[i] = meanG;
        g.R[i] = meanR;
    }
    return true;
}

// N × P − Rs × Ls over the pairs of entries k + m and k − m, m = 0 to h − 1, of each signal.
// Every sum and product is an integer below 2^53, so the doubles hold them exactly.
double symmetryValue(const std::int32_t* const* signals, int count, int k, int h) {
    double P = 0.0, Rs = 0.0, Ls = 0.0, N = 0.0;
    for (int m = 0; m < h; ++m) {
        for (int c = 0; c < count; ++c) {
            const double right = signals[c][k + m];
            const double left = signals[c][k - m];
            P += right * left;
            Rs += right;
            Ls += left;
            N += 1.0;
        }
    }
    return N * P - Rs * Ls;
}

// The twenty candidates and, for the refinement at either end, the neighbour outside on each
// side: their pairs reach index 0 and 2h + 19, both inside the size + 20 entries.
void symmetryValues(const std::int32_t* const* signals, int count, int h, double* MT) {
    for (int i = 0; i < kSignalCapacity; ++i) MT[i] = 0.0;
    const int first = h >= 1 ? h - 1 : h;
    const int last = h >= 1 ? h + kSymmetryCandidates : h + kSymmetryCandidates - 1;
    for (int k = first; k <= last; ++k) MT[k] = symmetryValue(signals, count, k, h);
}

void signalLines(TableWriter& out, const Signals& g, int size) {
    for (int i = 0; i < size; ++i) {
        out.d(i);
        for (std::int32_t v : {g.S[i], g.B[i], g.G[i], g.R[i]}) {
            out.tab();
            out.d(v);
        }
        out.endLine();
    }
}

bool writeSignalTable(const TemplatePlanes& t, const Signals& gx, const Signals& gy, const std::string& path) {
    TableWriter out(path);
    out.title(t.n == 1 ? "テンプレート１-1次元信号" : "テンプレート2-1次元信号");
    out.text("i\tGx[i]\tGxb[i]\tGxg[i]\tGxr[i]");
    out.endLine();
    signalLines(out, gx, t.W + 2 * kSignalMargin);
    out.text("i\tGy[i]\tGyb[i]\tGyg[i]\tGyr[i]");
    out.endLine();
    signalLines(out, gy, t.H + 2 * kSignalMargin);
    return out.commit();
}

// The first candidate is searched but not listed: the lines run from h + 1 to h + 19.
void symmetryLines(TableWriter& out, const double* MT, int h) {
    for (int k = h + 1; k < h + kSymmetryCandidates; ++k) {
        out.d(k - kSignalMargin);
        out.tab();
        out.f(MT[k]);
        out.endLine();
    }
}

bool writeSymmetryTable(const TemplatePlanes& t, double Tx, double Ty, const double* MTx, const double* MTy,
                        const std::string& path) {
    TableWriter out(path);
    out.title(t.n == 1 ? "テンプレート１-対称性演算" : "テンプレート2-対称性演算");
    out.text(t.n == 1 ? "Tx1=\t" : "Tx2=\t");
    out.f(Tx);
    out.text(t.n == 1 ? "\tTy1=" : "\tTy2=");
    out.f(Ty);
    out.endLine();
    out.text("k\tMTx[k]");
    out.endLine();
    symmetryLines(out, MTx, t.W / 2);
    out.text("k\tMTy[k]");
    out.endLine();
    symmetryLines(out, MTy, t.H / 2);
    return out.commit();
}

bool calcOffset(CImageProc& rec, int n) {
    const TemplatePlanes t = n == 1 ? TemplatePlanes{1, rec.Tp1S, rec.Tp1B, rec.Tp1G, rec.Tp1R, rec.Template1Width(),
                                                     rec.Template1Height()}
                                    : TemplatePlanes{2, rec.Tp2S, rec.Tp2B, rec.Tp2G, rec.Tp2R, rec.Template2Width(),
                                                     rec.Template2Height()};
    double& Tx = n == 1 ? rec.Tx1 : rec.Tx2;
    double& Ty = n == 1 ? rec.Ty1 : rec.Ty2;

    if (t.W < 1 || t.H < 1 || t.W > kTemplateMaxWidth || t.H > kTemplateMaxHeight) {
        rec.prompts().message(msg::templateNotLoaded(n));
        return false;
    }

    Signals gx, gy;
    if (!lineSignals(t, true, gy) || !lineSignals(t, false, gx)) {
        rec.prompts().message(msg::noValidTemplateLines(n));
        return false;
    }

    const bool diag = rec.m_bDiagOut == 1;
    std::string unwritten;
    const std::string signalPath = joinPath(rec.m_strDiagDir, n == 1 ? "OUTm4_1.txt" : "OUTm4_21.txt");
    if (diag && !writeSignalTable(t, gx, gy, signalPath)) unwritten += signalPath + "\n";

    double MTx[kSignalCapacity];
    double MTy[kSignalCapacity];
    const int hx = t.W / 2;
    const int hy = t.H / 2;

    const std::int32_t* colourX[] = {gx.B, gx.G, gx.R};
    symmetryValues(colourX, 3, hx, MTx);
    const SymmetryAxis ax = chooseSymmetryAxis(MTx, hx);
    Tx = ax.offset;
    if (!ax.clear) rec.prompts().message(msg::noSymmetryAxis(n, "X", n == 1 ? "Tx1" : "Tx2", hx));

    // Template 2 finds its y axis in the summed S signal alone.
    const std::int32_t* colourY[] = {gy.B, gy.G, gy.R};
    const std::int32_t* summedY[] = {gy.S};
    if (n == 1) symmetryValues(colourY, 3, hy, MTy);
    else symmetryValues(summedY, 1, hy, MTy);
    const SymmetryAxis ay = chooseSymmetryAxis(MTy, hy);
    Ty = ay.offset;
    if (!ay.clear) rec.prompts().message(msg::noSymmetryAxis(n, "Y", n == 1 ? "Ty1" : "Ty2", hy));

    const std::string symmetryPath = joinPath(rec.m_strDiagDir, n == 1 ? "OUTm4_2.txt" : "OUTm4_22.txt");
    if (diag && !writeSymmetryTable(t, Tx, Ty, MTx, MTy, symmetryPath)) unwritten += symmetryPath + "\n";

    if (!unwritten.empty()) rec.prompts().message(msg::tablesNotWritten(unwritten));
    return true;
}

}  // namespace

bool CImageProc::CalcTemplate1Offset() { return calcOffset(*this, 1); }
bool CImageProc::CalcTemplate2Offset() { return calcOffset(*this, 2); }

}  // namespace zeprin
