#include "measure/Search.h"

#include <algorithm>
#include <cmath>

namespace zeprin {
namespace {

constexpr int kWhite = 765;  // S of a pure white pixel: masked out of every pass

struct TemplateStats {
    std::int64_t n = 0;  // samples: 3 per counted pixel
    std::int64_t st = 0;
    std::int64_t stt = 0;
};

struct WindowSums {
    std::int64_t si = 0;
    std::int64_t sii = 0;
    std::int64_t sti = 0;
};

TemplateStats templateStats(const TemplateRefs& t, int step) {
    TemplateStats s;
    for (int tx = 0; tx < t.w; tx += step) {
        const int col = tx * kPlaneStride;
        for (int ty = 0; ty < t.h; ty += step) {
            const int k = col + ty;
            if (t.S[k] >= kWhite) continue;
            for (int v : {t.B[k], t.G[k], t.R[k]}) {
                s.n += 1;
                s.st += v;
                s.stt += v * v;
            }
        }
    }
    return s;
}

// Sums over the counted template pixels of the lattice of the given step; the sums are exact
// integers, so the order in which they are taken does not matter.
template <bool kWithSII>
WindowSums windowSums(const CImageProc& rec, const TemplateRefs& t, int cx, int cy, int step) {
    WindowSums s;
    for (int tx = 0; tx < t.w; tx += step) {
        const int tcol = tx * kPlaneStride;
        const int icol = (cx + tx) * kPlaneStride + cy;
        for (int ty = 0; ty < t.h; ty += step) {
            const int k = tcol + ty;
            if (t.S[k] >= kWhite) continue;
            const int i = icol + ty;
            const int ib = rec.ImgB[i], ig = rec.ImgG[i], ir = rec.ImgR[i];
            s.si += ib + ig + ir;
            if constexpr (kWithSII) s.sii += ib * ib + ig * ig + ir * ir;
            s.sti += t.B[k] * ib + t.G[k] * ig + t.R[k] * ir;
        }
    }
    return s;
}

double coarseScore(const TemplateStats& ts, const WindowSums& ws) {
    const double N = static_cast<double>(ts.n);
    const double ST = static_cast<double>(ts.st);
    const double STT = static_cast<double>(ts.stt);
    const double SI = static_cast<double>(ws.si);
    const double SII = static_cast<double>(ws.sii);
    const double STI = static_cast<double>(ws.sti);
    const double D = std::fabs((N * STT - ST * ST) * (N * SII - SI * SI));
    if (D == 0.0) return 0.0;
    return (N * STI - SI * ST) / std::sqrt(D);
}

double covarianceScore(const TemplateStats& ts, const WindowSums& ws) {
    const double N = static_cast<double>(ts.n);
    const double ST = static_cast<double>(ts.st);
    const double SI = static_cast<double>(ws.si);
    const double STI = static_cast<double>(ws.sti);
    return N * STI - SI * ST;
}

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

// Scores every candidate of the window with the covariance score, then finds the best.
bool covariancePass(CImageProc& rec, const TemplateRefs& t, int statsStep, const AxisRange& xs, const AxisRange& ys,
                    std::int32_t& bestX, std::int32_t& bestY) {
    const TemplateStats ts = templateStats(t, statsStep);
    for (std::int64_t j = 0; j < ys.count; ++j) {
        const int cy = static_cast<int>(ys.at(j));
        for (std::int64_t i = 0; i < xs.count; ++i) {
            const int cx = static_cast<int>(xs.at(i));
            t.M[cx * kPlaneStride + cy] = covarianceScore(ts, windowSums<false>(rec, t, cx, cy, 1));
        }
    }
    double best = 0.0;
    bool found = false;
    for (std::int64_t j = 0; j < ys.count; ++j) {
        const int cy = static_cast<int>(ys.at(j));
        for (std::int64_t i = 0; i < xs.count; ++i) {
            const int cx = static_cast<int>(xs.at(i));
            const double v = t.M[cx * kPlaneStride + cy];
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
    const double denominator = ((lower - 2 * centre) + upper) * 0.5 * 2;
    if (!(denominator < 0)) return p;
    return p - ((upper - lower) * 0.5) / denominator;
}

TemplateRefs templateRefs(CImageProc& rec, int n) {
    if (n == 1)
        return TemplateRefs{1,         rec.Tp1S,     rec.Tp1B,     rec.Tp1G,     rec.Tp1R,     rec.Template1Width(),
                            rec.Template1Height(), rec.M1, rec.Mxmax1, rec.Mymax1, rec.Mxmax1_2, rec.Mymax1_2,
                            rec.Mxmax1_3, rec.Mymax1_3, rec.Tx1,  rec.Ty1,    rec.Xc1,      rec.Yc1};
    return TemplateRefs{2,         rec.Tp2S,     rec.Tp2B,     rec.Tp2G,     rec.Tp2R,     rec.Template2Width(),
                        rec.Template2Height(), rec.M2, rec.Mxmax2, rec.Mymax2, rec.Mxmax2_2, rec.Mymax2_2,
                        rec.Mxmax2_3, rec.Mymax2_3, rec.Tx2,  rec.Ty2,    rec.Xc2,      rec.Yc2};
}

AxisRange coarseAxis(int imgSize, int tpSize, int Sp) {
    AxisRange r;
    r.first = 0;
    r.step = 1;
    if (Sp < 1 || tpSize > imgSize) return r;
    r.count = (imgSize - tpSize) / Sp + 1;
    return r;
}

AxisRange mediumAxis(std::int32_t best, int Sp, int Sp2, int imgSize, int tpSize) {
    const std::int64_t lo = (std::int64_t{best} - 1) * Sp;
    const std::int64_t hi = (std::int64_t{best} + 1) * Sp;
    return confined(lo, hi, Sp2, std::int64_t{imgSize} - tpSize);
}

AxisRange fineAxis(std::int32_t best, int Sp2, int imgSize, int tpSize) {
    return confined(std::int64_t{best} - Sp2, std::int64_t{best} + Sp2, 1, std::int64_t{imgSize} - tpSize);
}

bool coarseMatch(CImageProc& rec, TemplateRefs t) {
    const int Sp = rec.Sp;
    const AxisRange xs = coarseAxis(rec.ImageWidth(), t.w, Sp);
    const AxisRange ys = coarseAxis(rec.ImageHeight(), t.h, Sp);
    const TemplateStats ts = templateStats(t, Sp);
    for (std::int64_t j = 0; j < ys.count; ++j) {
        const int cy = static_cast<int>(j * Sp);
        for (std::int64_t i = 0; i < xs.count; ++i) {
            const int cx = static_cast<int>(i * Sp);
            t.M[i * kPlaneStride + j] = coarseScore(ts, windowSums<true>(rec, t, cx, cy, Sp));
        }
    }
    double best = 0.0;
    bool found = false;
    for (std::int64_t j = 0; j < ys.count; ++j) {
        for (std::int64_t i = 0; i < xs.count; ++i) {
            const double v = t.M[i * kPlaneStride + j];
            if (v > best) {
                best = v;
                t.Mxmax = static_cast<std::int32_t>(i);
                t.Mymax = static_cast<std::int32_t>(j);
                found = true;
            }
        }
    }
    return found;
}

bool mediumMatch(CImageProc& rec, TemplateRefs t) {
    const AxisRange xs = mediumAxis(t.Mxmax, rec.Sp, rec.Sp2, rec.ImageWidth(), t.w);
    const AxisRange ys = mediumAxis(t.Mymax, rec.Sp, rec.Sp2, rec.ImageHeight(), t.h);
    return covariancePass(rec, t, rec.Sp2, xs, ys, t.Mxmax_2, t.Mymax_2);
}

double fineScoreAt(const CImageProc& rec, const TemplateRefs& t, int cx, int cy) {
    return covarianceScore(templateStats(t, 1), windowSums<false>(rec, t, cx, cy, 1));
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
    auto scored = [](const AxisRange& r, std::int64_t p) { return r.count > 0 && p >= r.first && p <= r.at(r.count - 1); };
    auto neighbour = [&](int nx, int ny, bool inWindow, bool inImage, double& out) {
        if (inWindow) {
            out = t.M[nx * kPlaneStride + ny];
            return true;
        }
        if (!inImage) return false;
        out = fineScoreAt(rec, t, nx, ny);
        t.M[nx * kPlaneStride + ny] = out;
        return true;
    };
    const double C = t.M[x * kPlaneStride + y];
    double L = 0, R = 0, D = 0, U = 0;
    const bool haveL = neighbour(x - 1, y, scored(xs, x - 1), x - 1 >= 0, L);
    const bool haveR = neighbour(x + 1, y, scored(xs, x + 1), x + 1 <= maxX, R);
    const bool haveD = neighbour(x, y - 1, scored(ys, y - 1), y - 1 >= 0, D);
    const bool haveU = neighbour(x, y + 1, scored(ys, y + 1), y + 1 <= maxY, U);
    t.Xc = subPixel(x, L, C, R, haveL && haveR) + t.Tx;
    t.Yc = subPixel(y, D, C, U, haveD && haveU) + t.Ty;
    return true;
}

bool CImageProc::CoarseMatch1() { return coarseMatch(*this, templateRefs(*this, 1)); }
bool CImageProc::MediumMatch1() { return mediumMatch(*this, templateRefs(*this, 1)); }
bool CImageProc::FineMatch1() { return fineMatch(*this, templateRefs(*this, 1)); }
bool CImageProc::CoarseMatch2() { return coarseMatch(*this, templateRefs(*this, 2)); }
bool CImageProc::MediumMatch2() { return mediumMatch(*this, templateRefs(*this, 2)); }

bool CImageProc::FineMatch2() {
    if (!fineMatch(*this, templateRefs(*this, 2))) return false;
    X = Xc2 - Xc1;
    Y = Yc2 - Yc1;
    DX2 = X * Kx + Ox;
    DY2 = Y * Ky + Oy;
    return true;
}

}  // namespace zeprin
