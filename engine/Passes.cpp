/*
 * Turns window sums into scores and scores into a best position, from a coarse lattice down to
 * fractions of a pixel. The coarse result is in lattice indices and feeds mediumPass, which scales
 * it by Sp to pixels; the medium result feeds finePass in pixels. The passes share one route: take
 * the template's statistics, have the workspace prepare the template and cut out the image, then
 * let scoreCandidates score the blocks of sums as they arrive. An axis range without candidates
 * ends a pass with found false.
 */
#include "engine/Passes.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/SearchWorkspace.h"
#include "engine/WhiteMask.h"

namespace zeprin::internal {
namespace {

// The template's half of both score formulas, the same for all candidates of a pass and so
// computed once before the sums. If no pixel counts, n and st are 0, both scores come out as 0 and
// no best is found.
struct TemplateStats {
    std::int64_t n = 0;  // samples: 3 per counted pixel
    std::int64_t st = 0;
    std::int64_t stt = 0;
};

// Visits the pixels at multiples of step from the template's corner (0, 0). A step below 1 would
// never end the loops; the passes turn such a step away first.
TemplateStats templateStats(const PlaneView& tp, int step) {
    TemplateStats s;
    for (std::int64_t tx = 0; tx < tp.width; tx += step)
        for (std::int64_t ty = 0; ty < tp.height; ty += step) {
            const std::int64_t k = tp.index(tx, ty);
            // A white pixel is left out of n as well as of the sums, so it does not pull the
            // template's mean towards white.
            if (tp.sum(k) >= kWhiteSum) continue;
            for (std::int64_t v : {tp.B[k], tp.G[k], tp.R[k]}) {
                s.n += 1;
                s.st += v;
                s.stt += v * v;
            }
        }
    return s;
}

// The sums are exact integers below 2^53, so they convert to double without rounding and the
// scores come out as if the sums had been accumulated in double precision.
double coarseScore(const TemplateStats& ts, std::int64_t si, std::int64_t sii, std::int64_t sti) {
    const double N = static_cast<double>(ts.n);
    const double ST = static_cast<double>(ts.st);
    const double STT = static_cast<double>(ts.stt);
    const double SI = static_cast<double>(si);
    const double SII = static_cast<double>(sii);
    const double STI = static_cast<double>(sti);
    // Each factor is N squared times a variance, the template's and the window's. The products can
    // exceed 2^53 and round, so the absolute value keeps the root's argument from going negative.
    // Template and window both 10, 20, 30 give N = 3, sums 60 and squares 1400: D = 600 × 600 and
    // the score is 600 / 600 = 1.
    const double D = std::fabs((N * STT - ST * ST) * (N * SII - SI * SI));
    // A flat template or a flat window has no correlation; 0 avoids the division and cannot become
    // a best, which must exceed 0.
    if (D == 0.0) return 0.0;
    return (N * STI - SI * ST) / std::sqrt(D);
}

// The numerator of coarseScore alone, so no squares of the image are needed. It grows with the
// window's contrast: template 10, 20, 30 scores 600 on an equal window but 1200 on 20, 40, 60,
// where coarseScore gives 1 for both.
double covarianceScore(const TemplateStats& ts, std::int64_t si, std::int64_t sti) {
    const double N = static_cast<double>(ts.n);
    const double ST = static_cast<double>(ts.st);
    const double SI = static_cast<double>(si);
    const double STI = static_cast<double>(sti);
    return N * STI - SI * ST;
}

// Cuts lo to hi down to 0 to maxPos while staying on the lattice that starts at lo. With lo = -3,
// hi = 13, step 2 and maxPos 10, first becomes -3 + 2 × 2 = 1 and count (10 - 1) / 2 + 1 = 5:
// positions 1, 3, 5, 7, 9. The step must be at least 1.
AxisRange confined(std::int64_t lo, std::int64_t hi, std::int64_t step, std::int64_t maxPos) {
    AxisRange r;
    r.step = step;
    if (maxPos < 0 || hi < lo) return r;
    std::int64_t first = lo;
    if (first < 0) first = lo + ((-lo + step - 1) / step) * step;
    const std::int64_t last = std::min(hi, maxPos);
    if (first > last) return r;
    r.first = first;
    r.count = (last - first) / step + 1;
    return r;
}

// The running best of the raster-order search; blocks come in any order, so equal scores go
// to the smaller row, then the smaller column.
struct Best {
    double value = 0.0;
    std::int64_t i = -1, j = -1;
    void offer(double v, std::int64_t ci, std::int64_t cj) {
        // The test i >= 0 keeps a score of 0 from tying with the initial value, so a best exists
        // only once a score above 0 has come.
        if (v > value || (v == value && i >= 0 && (cj < j || (cj == j && ci < i)))) {
            value = v;
            i = ci;
            j = cj;
        }
    }
};

// Scores every candidate as its sums come, into the grid, and finds the best.
Best scoreCandidates(SearchWorkspace& ws, const PreparedTemplate& pt, const ImageArrays& img, const Candidates& c,
                     const TemplateStats& ts, bool correlation, const GridView& grid) {
    // One running best per worker lets the sink work without a lock; they are merged after sums
    // has returned.
    std::vector<Best> bests(ws.threadCount());
    ws.sums(pt, img, c, correlation, [&](const SumsBlock& b, int worker) {
        Best& best = bests[worker];
        for (int a = 0; a < b.ni; ++a)
            for (int d = 0; d < b.nj; ++d) {
                const std::int64_t k = std::int64_t{a} * b.nj + d;
                const std::int64_t i = b.i0 + a, j = b.j0 + d;
                // The correlation flag also went to sums, so sii is read only where it was asked
                // for.
                const double v =
                    correlation ? coarseScore(ts, b.si[k], b.sii[k], b.sti[k]) : covarianceScore(ts, b.si[k], b.sti[k]);
                if (grid) grid.at(i, j) = v;
                best.offer(v, i, j);
            }
    });
    Best best;
    // Merging through the same offer applies the same tie rule, so the result does not depend on
    // which worker took which block.
    for (const Best& b : bests)
        if (b.i >= 0) best.offer(b.value, b.i, b.j);
    return best;
}

PassBest covariancePass(SearchWorkspace& ws, const PlaneView& img, const PlaneView& tp, int statsStep,
                        const AxisRange& xs, const AxisRange& ys, const GridView& grid) {
    PassBest r;
    if (xs.count < 1 || ys.count < 1) return r;
    const TemplateStats ts = templateStats(tp, statsStep);
    const PreparedTemplate pt = ws.prepareTemplate(tp, 1, img.grey());
    // The image under the candidates' windows, from the first candidate on.
    const ImageArrays arrays = ws.latticeImage(img, 1, xs.first, ys.first,
                                               static_cast<int>(xs.last() - xs.first + tp.width),
                                               static_cast<int>(ys.last() - ys.first + tp.height));
    // Offsets count from the cut-out's corner, not the image's, which is why the best goes back
    // through xs.at and ys.at below. Positions 16 to 24 with a template 10 wide need a cut-out of
    // 24 - 16 + 10 = 18 columns.
    const Candidates c{0, static_cast<int>(xs.step), static_cast<int>(xs.count),
                       0, static_cast<int>(ys.step), static_cast<int>(ys.count)};
    const Best b = scoreCandidates(ws, pt, arrays, c, ts, false, grid);
    if (b.i < 0) return r;
    r.found = true;
    r.x = static_cast<std::int32_t>(xs.at(b.i));
    r.y = static_cast<std::int32_t>(ys.at(b.j));
    r.score = b.value;
    return r;
}

}  // namespace

// Scores 4, 8, 6 around position 10 give a denominator of 4 - 16 + 6 = -6 and the result 10 + 1 /
// 6, shifted towards the higher neighbour.
double subPixel(int pos, double lower, double centre, double upper, bool haveNeighbours) {
    const double p = pos;
    if (!haveNeighbours) return p;
    const double denominator = ((lower - 2 * centre) + upper) * 0.5 * 2;
    // Written as a negation so that a NaN also falls back to the whole pixel.
    if (!(denominator < 0)) return p;
    return p - ((upper - lower) * 0.5) / denominator;
}

Displacement displacement(double Xc1, double Yc1, double Xc2, double Yc2, double Kx, double Ky, double Ox, double Oy) {
    Displacement d;
    d.X = Xc2 - Xc1;
    d.Y = Yc2 - Yc1;
    d.DX2 = d.X * Kx + Ox;
    d.DY2 = d.Y * Ky + Oy;
    return d;
}

// The step stays 1 because the range counts lattice cells. Image 100, template 20 and Sp 8 give 80
// / 8 + 1 = 11 cells, the last at pixel 80.
AxisRange coarseAxis(int imgSize, int tpSize, int Sp) {
    AxisRange r;
    if (Sp < 1 || tpSize > imgSize) return r;
    r.count = (imgSize - tpSize) / Sp + 1;
    return r;
}

AxisRange coarseAxisWithin(std::int64_t from, std::int64_t size, int imgSize, int tpSize, int Sp) {
    AxisRange r;
    if (Sp < 1 || tpSize > imgSize) return r;
    const std::int64_t lo = std::max<std::int64_t>(from, 0);
    const std::int64_t hi = std::min<std::int64_t>(from + size, imgSize) - tpSize;  // last position
    if (hi < lo) return r;
    // The start rounds up and the end down, so the template stays inside the window. From 5, size
    // 50, template 20 and Sp 8 give positions 5 to 35, hence cells 1 to 4 (pixels 8 to 32). A
    // window between two lattice points gives last < first.
    const std::int64_t first = (lo + Sp - 1) / Sp, last = hi / Sp;
    if (last < first) return r;
    r.first = first;
    r.count = last - first + 1;
    return r;
}

// Reaches one coarse cell to either side, in pixels: best 5, Sp 4, Sp2 2 give 16, 18, 20, 22, 24.
// Widening to 64 bits comes before the multiplication, so the product cannot overflow an int.
AxisRange mediumAxis(std::int32_t best, int Sp, int Sp2, int imgSize, int tpSize) {
    const std::int64_t lo = (std::int64_t{best} - 1) * Sp;
    const std::int64_t hi = (std::int64_t{best} + 1) * Sp;
    return confined(lo, hi, Sp2, std::int64_t{imgSize} - tpSize);
}

AxisRange fineAxis(std::int32_t best, int Sp2, int imgSize, int tpSize) {
    return confined(std::int64_t{best} - Sp2, std::int64_t{best} + Sp2, 1, std::int64_t{imgSize} - tpSize);
}

PassBest coarsePass(SearchWorkspace& ws, const PlaneView& img, const PlaneView& tp, int Sp, const GridView& grid) {
    if (Sp < 1) return {};  // no lattice to search
    return coarsePass(ws, img, tp, Sp, coarseAxis(img.width, tp.width, Sp), coarseAxis(img.height, tp.height, Sp),
                      grid);
}

PassBest coarsePass(SearchWorkspace& ws, const PlaneView& img, const PlaneView& tp, int Sp, const AxisRange& xs,
                    const AxisRange& ys, const GridView& grid) {
    PassBest r;
    if (Sp < 1 || xs.count < 1 || ys.count < 1) return r;
    // On the lattice of step Sp the pass is a plain correlation of the template's lattice
    // samples with the image's lattice samples at every offset; the lattice stays anchored at
    // the image's pixel (0, 0) whichever part of it is searched.
    const TemplateStats ts = templateStats(tp, Sp);
    const PreparedTemplate pt = ws.prepareTemplate(tp, Sp, img.grey());
    const int nx = static_cast<int>(xs.count), ny = static_cast<int>(ys.count);
    // The origin is in image pixels, the size in lattice samples: nx windows of pt.w samples, one
    // sample apart, span nx + pt.w - 1.
    const ImageArrays arrays = ws.latticeImage(img, Sp, xs.first * Sp, ys.first * Sp, nx + pt.w - 1, ny + pt.h - 1);
    const Best b = scoreCandidates(ws, pt, arrays, Candidates{0, 1, nx, 0, 1, ny}, ts, true, grid);
    if (b.i < 0) return r;
    r.found = true;
    r.x = static_cast<std::int32_t>(xs.at(b.i));
    r.y = static_cast<std::int32_t>(ys.at(b.j));
    r.score = b.value;
    return r;
}

PassBest mediumPass(SearchWorkspace& ws, const PlaneView& img, const PlaneView& tp, int Sp, int Sp2,
                    std::int32_t coarseX, std::int32_t coarseY, const GridView& grid) {
    if (Sp < 1 || Sp2 < 1) return {};  // no lattice to search
    const AxisRange xs = mediumAxis(coarseX, Sp, Sp2, img.width, tp.width);
    const AxisRange ys = mediumAxis(coarseY, Sp, Sp2, img.height, tp.height);
    return covariancePass(ws, img, tp, Sp2, xs, ys, grid);
}

// Uses the same full-step template and statistics as the fine pass, so its value can stand beside
// that pass's grid scores. It does not check that the window lies in the image; the caller must.
double fineScoreAt(SearchWorkspace& ws, const PlaneView& img, const PlaneView& tp, int cx, int cy) {
    const PreparedTemplate pt = ws.prepareTemplate(tp, 1, img.grey());
    const TemplateStats ts = templateStats(tp, 1);
    double score = 0;
    ws.sums(pt, ws.latticeImage(img, 1, cx, cy, tp.width, tp.height), Candidates{0, 1, 1, 0, 1, 1}, false,
            [&](const SumsBlock& b, int) { score = covarianceScore(ts, b.si[0], b.sti[0]); });
    return score;
}

double correlationAt(SearchWorkspace& ws, const PlaneView& img, const PlaneView& tp, int cx, int cy) {
    const PreparedTemplate pt = ws.prepareTemplate(tp, 1, img.grey());
    const TemplateStats ts = templateStats(tp, 1);
    double score = 0;
    ws.sums(pt, ws.latticeImage(img, 1, cx, cy, tp.width, tp.height), Candidates{0, 1, 1, 0, 1, 1}, true,
            [&](const SumsBlock& b, int) { score = coarseScore(ts, b.si[0], b.sii[0], b.sti[0]); });
    return score;
}

// Needs a grid with a base, unlike the other passes, because the scores around the best are read
// back from it.
FineResult finePass(SearchWorkspace& ws, const PlaneView& img, const PlaneView& tp, int Sp2, std::int32_t mediumX,
                    std::int32_t mediumY, double Tx, double Ty, const GridView& grid) {
    FineResult r;
    const AxisRange xs = fineAxis(mediumX, Sp2, img.width, tp.width);
    const AxisRange ys = fineAxis(mediumY, Sp2, img.height, tp.height);
    r.best = covariancePass(ws, img, tp, 1, xs, ys, grid);
    if (!r.best.found) return r;

    // The neighbours of the fine best: taken from the grid where this pass scored them,
    // scored now where the best lies on the window's border, and left out where their
    // template window would leave the image.
    const int x = r.best.x, y = r.best.y;
    const std::int64_t i = x - xs.first, j = y - ys.first;
    const int maxX = img.width - tp.width, maxY = img.height - tp.height;
    // Puts a neighbour's score in out and returns whether there is one. A score computed here is
    // also stored in the grid's border cell.
    auto neighbour = [&](std::int64_t ni, std::int64_t nj, bool inWindow, int px, int py, double& out) {
        if (inWindow) {
            out = grid.at(ni, nj);
            return true;
        }
        if (px < 0 || px > maxX || py < 0 || py > maxY) return false;
        out = fineScoreAt(ws, img, tp, px, py);
        grid.at(ni, nj) = out;
        return true;
    };
    const double C = grid.at(i, j);
    double L = 0, R = 0, D = 0, U = 0;
    const bool haveL = neighbour(i - 1, j, i - 1 >= 0, x - 1, y, L);
    const bool haveR = neighbour(i + 1, j, i + 1 < xs.count, x + 1, y, R);
    const bool haveD = neighbour(i, j - 1, j - 1 >= 0, x, y - 1, D);
    const bool haveU = neighbour(i, j + 1, j + 1 < ys.count, x, y + 1, U);
    // Each axis is refined on its own: a best at x = 0 has no left neighbour and keeps Xc = 0 +
    // Tx, while Yc may still be refined. A neighbour outside the window did not compete for the
    // best and may score higher, so the shift can pass half a pixel: 2, 8, 9 give 3.5 / 5 = 0.7.
    r.Xc = subPixel(x, L, C, R, haveL && haveR) + Tx;
    r.Yc = subPixel(y, D, C, U, haveD && haveU) + Ty;
    return r;
}

}  // namespace zeprin::internal
