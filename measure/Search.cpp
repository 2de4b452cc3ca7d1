/*
 * Locates a template in the image by narrowing windows and derives a scaled offset between the two
 * templates' positions. The coarse pass scores a lattice of step Sp with a normalised correlation,
 * the medium pass searches around that best in steps of Sp2, and the fine pass searches around the
 * medium best pixel by pixel and fits a parabola. Each pass reads the best position that the one
 * before left in the record, so they must run in that order. Scores go through the template's grid
 * M, and the sums behind them through one workspace that the passes share.
 */
#include "measure/Search.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "measure/Parallel.h"
#include "measure/SearchWorkspace.h"
#include "measure/WhiteMask.h"

namespace zeprin {
namespace {


// Totals over the template's counted samples; they do not depend on the candidate, so a pass works
// them out once.
struct TemplateStats {
    std::int64_t n = 0;  // samples: 3 per counted pixel
    std::int64_t st = 0;
    std::int64_t stt = 0;
};

// Visits every step-th column and row from 0, the same pixels that prepareTemplate keeps for an
// equal step.
TemplateStats templateStats(const TemplateRefs& t, int step) {
    TemplateStats s;
    for (int tx = 0; tx < t.w; tx += step) {
        // Planes are stored column by column, so x is scaled by the stride and y is added.
        const int col = tx * kPlaneStride;
        for (int ty = 0; ty < t.h; ty += step) {
            const int k = col + ty;
            // This is the same test that prepareTemplate uses for its mask, so both count the same
            // pixels; change them together.
            if (t.S[k] >= kWhiteSum) continue;
            for (int v : {t.B[k], t.G[k], t.R[k]}) {
                s.n += 1;
                s.st += v;
                s.stt += v * v;
            }
        }
    }
    return s;
}

// Runs fn(i0, i1) over column ranges that split 0 .. n - 1 among the search's threads, when
// there is enough work for them.
template <typename Fn>
void splitColumns(SearchWorkspace& ws, std::int64_t n, std::int64_t cells, Fn fn) {
    // Small jobs stay on the calling thread, and there are never more parts than columns.
    const int threads = cells < 200000 ? 1 : static_cast<int>(std::min<std::int64_t>(ws.threadCount(), n));
    if (threads <= 1) {
        fn(0, n);
        return;
    }
    // Neighbouring parts share a bound, so no column is missed or done twice: 10 columns on 3
    // threads give 0-3, 3-6 and 6-10, with the end excluded.
    parallelFor(threads, threads, [&](int p) { fn(n * p / threads, n * (p + 1) / threads); });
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
    // Each factor is N squared times a variance, one for the template and one for the image
    // window.
    const double D = std::fabs((N * STT - ST * ST) * (N * SII - SI * SI));
    // A flat template or a flat window makes a factor zero; the score 0 avoids the division and
    // can never win, as a best must exceed 0.
    if (D == 0.0) return 0.0;
    // One pixel with template samples 1, 2, 3 over image samples 2, 4, 6 gives (3 × 28 - 12 × 6) /
    // sqrt(6 × 24) = 12 / 12 = 1, a perfect match.
    return (N * STI - SI * ST) / std::sqrt(D);
}

// The numerator of the coarse score alone, so no SII is needed. It grows with the contrast of the
// window, so its values are not on the scale of the coarse scores.
double covarianceScore(const TemplateStats& ts, std::int64_t si, std::int64_t sti) {
    const double N = static_cast<double>(ts.n);
    const double ST = static_cast<double>(ts.st);
    const double SI = static_cast<double>(si);
    const double STI = static_cast<double>(sti);
    return N * STI - SI * ST;
}

// Clips lo to hi to the positions 0 to maxPos while staying on the grid that starts at lo. The
// step must be at least 1; an empty result has count 0.
AxisRange confined(std::int64_t lo, std::int64_t hi, std::int64_t step, std::int64_t maxPos) {
    AxisRange r;
    r.step = step;
    // A negative maxPos means that the template is larger than the image.
    if (maxPos < 0 || hi < lo) return r;
    std::int64_t first = lo;
    // Moves up by whole steps to the first position not below 0: lo = -5 with step 3 adds two
    // steps and gives 1, not 0.
    if (first < 0) first = lo + ((-lo + step - 1) / step) * step;
    const std::int64_t last = std::min(hi, maxPos);
    if (first > last) return r;
    r.first = first;
    // From 1 to 9 in steps of 3 the count is 8 / 3 + 1 = 3, for the positions 1, 4 and 7.
    r.count = (last - first) / step + 1;
    return r;
}

// Scores every candidate of the window with the covariance score, then finds the best.
bool covariancePass(CImageProc& rec, const TemplateRefs& t, int statsStep, const AxisRange& xs, const AxisRange& ys,
                    std::int32_t& bestX, std::int32_t& bestY) {
    // statsStep thins only N and ST; the image sums below use a template prepared with step 1.
    const TemplateStats ts = templateStats(t, statsStep);
    if (xs.count > 0 && ys.count > 0) {
        SearchWorkspace& ws = rec.searchWork();
        const PreparedTemplate pt = ws.prepareTemplate(t.S, t.B, t.G, t.R, t.w, t.h, 1);
        const ImageArrays img = ws.latticeImage(rec.ImgB, rec.ImgG, rec.ImgR, 1, 0, 0);
        const int nx = static_cast<int>(xs.count), ny = static_cast<int>(ys.count);
        ws.sums(pt, img,
                Candidates{static_cast<int>(xs.first), static_cast<int>(xs.step), nx, static_cast<int>(ys.first),
                           static_cast<int>(ys.step), ny},
                false);
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j) {
                // The sums are packed with ny entries per column, while M keeps the plane stride
                // and is indexed by image position.
                const std::int64_t k = std::int64_t{i} * ny + j;
                t.M[xs.at(i) * kPlaneStride + ys.at(j)] = covarianceScore(ts, ws.si()[k], ws.sti()[k]);
            }
    }
    // Starting at 0 means that only a positive score counts; without one, bestX and bestY keep
    // their old values.
    double best = 0.0;
    bool found = false;
    for (std::int64_t j = 0; j < ys.count; ++j) {
        const int cy = static_cast<int>(ys.at(j));
        for (std::int64_t i = 0; i < xs.count; ++i) {
            const int cx = static_cast<int>(xs.at(i));
            const double v = t.M[cx * kPlaneStride + cy];
            // The strict comparison keeps the first of equal scores, which is the one with the
            // smallest y and then the smallest x.
            if (v > best) {
                best = v;
                bestX = cx;
                bestY = cy;
                found = true;
            }
        }
    }
    return found;
}

}  // namespace

// Sub-pixel position along one axis by the parabola through the best and its two neighbours.
// Where a neighbour cannot be scored, or the three scores make no peak, the axis keeps the
// whole-pixel position.
double subPixel(int pos, double lower, double centre, double upper, bool haveNeighbours) {
    const double p = pos;
    if (!haveNeighbours) return p;
    // This is the second difference of the three scores; the factors 0.5 and 2 cancel.
    const double denominator = ((lower - 2 * centre) + upper) * 0.5 * 2;
    // Written as a negation so that a NaN also falls back to the whole pixel.
    if (!(denominator < 0)) return p;
    // Scores 4, 10, 8 around position 10 give a denominator of -8 and 10 - 2 / -8 = 10.25, towards
    // the higher neighbour.
    return p - ((upper - lower) * 0.5) / denominator;
}

// Any n other than 1 selects template 2. The result fields are references, so passes that take
// TemplateRefs by value still write into the record. The initialisers must follow the field order
// of the struct.
TemplateRefs templateRefs(CImageProc& rec, int n) {
    if (n == 1)
        return TemplateRefs{1,         rec.Tp1S,     rec.Tp1B,     rec.Tp1G,     rec.Tp1R,     rec.Template1Width(),
                            rec.Template1Height(), rec.M1, rec.Mxmax1, rec.Mymax1, rec.Mxmax1_2, rec.Mymax1_2,
                            rec.Mxmax1_3, rec.Mymax1_3, rec.Tx1,  rec.Ty1,    rec.Xc1,      rec.Yc1};
    return TemplateRefs{2,         rec.Tp2S,     rec.Tp2B,     rec.Tp2G,     rec.Tp2R,     rec.Template2Width(),
                        rec.Template2Height(), rec.M2, rec.Mxmax2, rec.Mymax2, rec.Mxmax2_2, rec.Mymax2_2,
                        rec.Mxmax2_3, rec.Mymax2_3, rec.Tx2,  rec.Ty2,    rec.Xc2,      rec.Yc2};
}

// With an image of 100, a template of 30 and Sp = 8 there are 70 / 8 + 1 = 9 indices, the last one
// at pixel 64.
AxisRange coarseAxis(int imgSize, int tpSize, int Sp) {
    AxisRange r;
    r.first = 0;
    r.step = 1;
    if (Sp < 1 || tpSize > imgSize) return r;
    r.count = (imgSize - tpSize) / Sp + 1;
    return r;
}

// Turns a lattice index into pixels, one coarse step to each side: best 3, Sp 8 and Sp2 2 give 16
// to 32, nine positions if the image allows. Widening before the product avoids int overflow.
AxisRange mediumAxis(std::int32_t best, int Sp, int Sp2, int imgSize, int tpSize) {
    const std::int64_t lo = (std::int64_t{best} - 1) * Sp;
    const std::int64_t hi = (std::int64_t{best} + 1) * Sp;
    return confined(lo, hi, Sp2, std::int64_t{imgSize} - tpSize);
}

// Here best is already a pixel position, so nothing is scaled; the window has at most 2 × Sp2 + 1
// positions.
AxisRange fineAxis(std::int32_t best, int Sp2, int imgSize, int tpSize) {
    return confined(std::int64_t{best} - Sp2, std::int64_t{best} + Sp2, 1, std::int64_t{imgSize} - tpSize);
}

bool coarseMatch(CImageProc& rec, TemplateRefs t) {
    const int Sp = rec.Sp;
    if (Sp < 1) return false;  // no lattice to search
    const AxisRange xs = coarseAxis(rec.ImageWidth(), t.w, Sp);
    const AxisRange ys = coarseAxis(rec.ImageHeight(), t.h, Sp);
    const TemplateStats ts = templateStats(t, Sp);
    if (xs.count > 0 && ys.count > 0) {
        // On the lattice of step Sp the pass is a plain correlation of the template's lattice
        // samples with the image's lattice samples at every offset.
        SearchWorkspace& ws = rec.searchWork();
        const PreparedTemplate pt = ws.prepareTemplate(t.S, t.B, t.G, t.R, t.w, t.h, Sp);
        const int nx = static_cast<int>(xs.count), ny = static_cast<int>(ys.count);
        // The lattice must also cover the template at the last offset: 9 offsets and a template of
        // 4 lattice columns need 12 columns.
        const ImageArrays img = ws.latticeImage(rec.ImgB, rec.ImgG, rec.ImgR, Sp, nx + pt.w - 1, ny + pt.h - 1);
        ws.sums(pt, img, Candidates{0, 1, nx, 0, 1, ny}, true);
        const std::int64_t *si = ws.si(), *sii = ws.sii(), *sti = ws.sti();
        splitColumns(ws, nx, std::int64_t{nx} * ny, [&](std::int64_t i0, std::int64_t i1) {
            for (std::int64_t i = i0; i < i1; ++i)
                for (std::int64_t j = 0; j < ny; ++j) {
                    const std::int64_t k = i * ny + j;
                    // Indexed by lattice position, unlike the later passes; the threads write
                    // separate columns of M.
                    t.M[i * kPlaneStride + j] = coarseScore(ts, si[k], sii[k], sti[k]);
                }
        });
    }
    double best = 0.0;
    bool found = false;
    for (std::int64_t j = 0; j < ys.count; ++j) {
        for (std::int64_t i = 0; i < xs.count; ++i) {
            const double v = t.M[i * kPlaneStride + j];
            if (v > best) {
                best = v;
                // These are lattice indices, which mediumAxis multiplies by Sp.
                t.Mxmax = static_cast<std::int32_t>(i);
                t.Mymax = static_cast<std::int32_t>(j);
                found = true;
            }
        }
    }
    return found;
}

// Needs the coarse best from coarseMatch and leaves its own best in pixels for fineMatch.
bool mediumMatch(CImageProc& rec, TemplateRefs t) {
    if (rec.Sp < 1 || rec.Sp2 < 1) return false;  // no lattice to search
    const AxisRange xs = mediumAxis(t.Mxmax, rec.Sp, rec.Sp2, rec.ImageWidth(), t.w);
    const AxisRange ys = mediumAxis(t.Mymax, rec.Sp, rec.Sp2, rec.ImageHeight(), t.h);
    return covariancePass(rec, t, rec.Sp2, xs, ys, t.Mxmax_2, t.Mymax_2);
}

// Runs the sums for a single candidate, which overwrites the workspace's prepared template and
// earlier sums. The template placed at cx, cy must lie inside the image.
double fineScoreAt(CImageProc& rec, const TemplateRefs& t, int cx, int cy) {
    SearchWorkspace& ws = rec.searchWork();
    const PreparedTemplate pt = ws.prepareTemplate(t.S, t.B, t.G, t.R, t.w, t.h, 1);
    ws.sums(pt, ws.latticeImage(rec.ImgB, rec.ImgG, rec.ImgR, 1, 0, 0), Candidates{cx, 1, 1, cy, 1, 1}, false);
    return covarianceScore(templateStats(t, 1), ws.si()[0], ws.sti()[0]);
}

bool fineMatch(CImageProc& rec, TemplateRefs t) {
    const AxisRange xs = fineAxis(t.Mxmax_2, rec.Sp2, rec.ImageWidth(), t.w);
    const AxisRange ys = fineAxis(t.Mymax_2, rec.Sp2, rec.ImageHeight(), t.h);
    if (!covariancePass(rec, t, 1, xs, ys, t.Mxmax_3, t.Mymax_3)) return false;

    // The neighbours of the fine best: taken from the grid where this pass scored them,
    // scored now where the best lies on the window's border, and left out where their
    // template window would leave the image.
    const int x = t.Mxmax_3, y = t.Mymax_3;
    const int maxX = rec.ImageWidth() - t.w, maxY = rec.ImageHeight() - t.h;
    // Testing the ends is enough because the fine step is 1, so no position between them is
    // skipped.
    auto scored = [](const AxisRange& r, std::int64_t p) { return r.count > 0 && p >= r.first && p <= r.at(r.count - 1); };
    auto neighbour = [&](int nx, int ny, bool inWindow, bool inImage, double& out) {
        if (inWindow) {
            out = t.M[nx * kPlaneStride + ny];
            return true;
        }
        if (!inImage) return false;
        out = fineScoreAt(rec, t, nx, ny);
        // Stored so that M holds every score that the parabola used.
        t.M[nx * kPlaneStride + ny] = out;
        return true;
    };
    const double C = t.M[x * kPlaneStride + y];
    double L = 0, R = 0, D = 0, U = 0;
    const bool haveL = neighbour(x - 1, y, scored(xs, x - 1), x - 1 >= 0, L);
    const bool haveR = neighbour(x + 1, y, scored(xs, x + 1), x + 1 <= maxX, R);
    const bool haveD = neighbour(x, y - 1, scored(ys, y - 1), y - 1 >= 0, D);
    const bool haveU = neighbour(x, y + 1, scored(ys, y + 1), y + 1 <= maxY, U);
    // Each axis falls back on its own, so a best at the left edge of the image can still be
    // refined in y.
    t.Xc = subPixel(x, L, C, R, haveL && haveR) + t.Tx;
    t.Yc = subPixel(y, D, C, U, haveD && haveU) + t.Ty;
    return true;
}

// Creates the workspace on first use and keeps it in the record, so both templates and all passes
// reuse its buffers.
SearchWorkspace& CImageProc::searchWork() {
    if (!m_pSearchWork)
        m_pSearchWork = {new SearchWorkspace, [](SearchWorkspace* ws) { delete ws; }};
    return *m_pSearchWork;
}

bool CImageProc::CoarseMatch1() { return coarseMatch(*this, templateRefs(*this, 1)); }
bool CImageProc::MediumMatch1() { return mediumMatch(*this, templateRefs(*this, 1)); }
bool CImageProc::FineMatch1() { return fineMatch(*this, templateRefs(*this, 1)); }
bool CImageProc::CoarseMatch2() { return coarseMatch(*this, templateRefs(*this, 2)); }
bool CImageProc::MediumMatch2() { return mediumMatch(*this, templateRefs(*this, 2)); }

// FineMatch1 must have run first, as the offset is taken from Xc1 and Yc1. On failure X, Y, DX2
// and DY2 keep their old values.
bool CImageProc::FineMatch2() {
    if (!fineMatch(*this, templateRefs(*this, 2))) return false;
    X = Xc2 - Xc1;
    Y = Yc2 - Yc1;
    DX2 = X * Kx + Ox;
    DY2 = Y * Ky + Oy;
    return true;
}

}  // namespace zeprin
