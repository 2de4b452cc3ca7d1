#include "engine/SymmetryAxis.h"

#include "engine/WhiteMask.h"

namespace zeprin::internal {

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

// The mean colours of each line (a row when rows is true, else a column) over its pixels
// below the near-white bound, then the margin fill: every entry whose S is 0 takes the means
// over the valid lines. False when no line is valid.
bool lineSignals(const PlaneView& t, bool rows, LineSignals& g) {
    const int lines = rows ? t.height : t.width;
    const int along = rows ? t.width : t.height;
    const std::size_t size = static_cast<std::size_t>(lines) + 2 * kSignalMargin;
    for (auto* v : {&g.S, &g.B, &g.G, &g.R}) v->assign(size, 0);

    // Each mean is at most 200 × 761; the sums behind it need 64 bits on long lines.
    std::int64_t valid = 0, sumS = 0, sumB = 0, sumG = 0, sumR = 0;
    for (int line = 0; line < lines; ++line) {
        std::int64_t n = 0, s = 0, b = 0, gr = 0, r = 0;
        for (int j = 0; j < along; ++j) {
            const std::int64_t idx = rows ? t.index(j, line) : t.index(line, j);
            const int sum = t.sum(idx);
            if (sum >= kNearWhiteSum) continue;
            ++n;
            s += sum;
            b += t.B[idx];
            gr += t.G[idx];
            r += t.R[idx];
        }
        if (n == 0) continue;
        const std::size_t i = static_cast<std::size_t>(line) + kSignalMargin;
        g.S[i] = static_cast<std::int32_t>((200 * s) / n);
        g.B[i] = static_cast<std::int32_t>((200 * b) / n);
        g.G[i] = static_cast<std::int32_t>((200 * gr) / n);
        g.R[i] = static_cast<std::int32_t>((200 * r) / n);
        if (g.S[i] != 0) {
            ++valid;
            sumS += g.S[i];
            sumB += g.B[i];
            sumG += g.G[i];
            sumR += g.R[i];
        }
    }
    if (valid == 0) return false;

    const auto meanS = static_cast<std::int32_t>(sumS / valid), meanB = static_cast<std::int32_t>(sumB / valid),
               meanG = static_cast<std::int32_t>(sumG / valid), meanR = static_cast<std::int32_t>(sumR / valid);
    for (std::size_t i = 0; i < size; ++i) {
        if (g.S[i] != 0) continue;
        g.S[i] = meanS;
        g.B[i] = meanB;
        g.G[i] = meanG;
        g.R[i] = meanR;
    }
    return true;
}

// N × P − Rs × Ls over the pairs of entries k + m and k − m, m = 0 to h − 1, of each signal,
// taken exactly in integers and rounded once: for the record's templates (up to 600 pixels)
// every term stays below 2^53, and this is the value that sums in double precision give.
double symmetryValue(const std::int32_t* const* signals, int count, int k, int h) {
    __int128 P = 0, Rs = 0, Ls = 0;
    for (int m = 0; m < h; ++m)
        for (int c = 0; c < count; ++c) {
            const std::int64_t right = signals[c][k + m];
            const std::int64_t left = signals[c][k - m];
            P += right * left;
            Rs += right;
            Ls += left;
        }
    const __int128 N = static_cast<__int128>(h) * count;
    return static_cast<double>(N * P - Rs * Ls);
}

// The twenty candidates and, for the refinement at either end, the neighbour outside on each
// side: their pairs reach index 0 and 2h + 19, both inside the size + 20 entries.
void symmetryValues(const std::int32_t* const* signals, int count, int size, std::vector<double>& MT) {
    const int h = size / 2;
    MT.assign(static_cast<std::size_t>(size) + 2 * kSignalMargin, 0.0);
    const int first = h >= 1 ? h - 1 : h;
    const int last = h >= 1 ? h + kSymmetryCandidates : h + kSymmetryCandidates - 1;
    for (int k = first; k <= last; ++k) MT[k] = symmetryValue(signals, count, k, h);
}

}  // namespace

bool templateSymmetry(const PlaneView& t, int n, TemplateSymmetry& out) {
    out.width = t.width;
    out.height = t.height;
    if (!lineSignals(t, true, out.gy) || !lineSignals(t, false, out.gx)) return false;

    const std::int32_t* colourX[] = {out.gx.B.data(), out.gx.G.data(), out.gx.R.data()};
    symmetryValues(colourX, 3, t.width, out.MTx);
    out.x = chooseSymmetryAxis(out.MTx.data(), t.width / 2);

    // Template 2 finds its y axis in the summed S signal alone.
    const std::int32_t* colourY[] = {out.gy.B.data(), out.gy.G.data(), out.gy.R.data()};
    const std::int32_t* summedY[] = {out.gy.S.data()};
    if (n == 1) symmetryValues(colourY, 3, t.height, out.MTy);
    else symmetryValues(summedY, 1, t.height, out.MTy);
    out.y = chooseSymmetryAxis(out.MTy.data(), t.height / 2);
    return true;
}

}  // namespace zeprin::internal
