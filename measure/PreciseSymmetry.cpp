#include "measure/PreciseSymmetry.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "measure/PreciseFit.h"
#include "measure/WhiteMask.h"

namespace zeprin {
namespace {

enum class Flip { Point, X, Y };

// White around a reflected mark on white, so that the fit sees the background where the
// reflection reaches beyond the template.
constexpr int kWhitePad = 12;

struct OwnPlanes {
    int w = 0, h = 0;
    std::vector<std::int16_t> S, B, G, R;
    PlaneView view() const { return PlaneView{w, h, h, S.data(), B.data(), G.data(), R.data()}; }
};

OwnPlanes reflection(const PlaneView& t, Flip flip, int pad) {
    OwnPlanes r;
    r.w = t.width + 2 * pad;
    r.h = t.height + 2 * pad;
    const std::size_t n = static_cast<std::size_t>(r.w) * r.h;
    r.S.assign(n, static_cast<std::int16_t>(kWhiteSum));
    r.B.assign(n, 255);
    r.G.assign(n, 255);
    r.R.assign(n, 255);
    const bool fx = flip != Flip::Y, fy = flip != Flip::X;
    for (int x = 0; x < t.width; ++x)
        for (int y = 0; y < t.height; ++y) {
            const std::int64_t k = t.index(fx ? t.width - 1 - x : x, fy ? t.height - 1 - y : y);
            const std::size_t o = static_cast<std::size_t>(x + pad) * r.h + (y + pad);
            r.B[o] = t.B[k];
            r.G[o] = t.G[k];
            r.R[o] = t.R[k];
            r.S[o] = static_cast<std::int16_t>(t.sum(k));
        }
    return r;
}

// The profile of the template along one axis: per line, the sum over its counted pixels of
// how far each colour lies from the background (white for a mark on white, else the mean).
std::vector<double> profile(const PlaneView& t, bool alongX, bool onWhite) {
    double mean[3] = {255, 255, 255};
    if (!onWhite) {
        double sum[3] = {0, 0, 0};
        double n = 0;
        for (int x = 0; x < t.width; ++x)
            for (int y = 0; y < t.height; ++y) {
                const std::int64_t k = t.index(x, y);
                if (t.sum(k) >= kWhiteSum) continue;
                sum[0] += t.B[k];
                sum[1] += t.G[k];
                sum[2] += t.R[k];
                n += 1;
            }
        for (int c = 0; c < 3; ++c) mean[c] = n > 0 ? sum[c] / n : 0;
    }
    std::vector<double> p(static_cast<std::size_t>(alongX ? t.width : t.height), 0.0);
    for (int x = 0; x < t.width; ++x)
        for (int y = 0; y < t.height; ++y) {
            const std::int64_t k = t.index(x, y);
            if (!onWhite && t.sum(k) >= kWhiteSum) continue;
            const double d = (t.B[k] - mean[0]) + (t.G[k] - mean[1]) + (t.R[k] - mean[2]);
            p[static_cast<std::size_t>(alongX ? x : y)] += d;
        }
    return p;
}

// The whole-pixel shift d at which the profile best matches its reversal, p(i) against
// p(n - 1 - d - i): the self-convolution's peak, over shifts that keep half the profile.
int profileShift(const std::vector<double>& p) {
    const int n = static_cast<int>(p.size());
    int best = 0;
    double bestValue = -1;
    for (int d = -n / 2; d <= n / 2; ++d) {
        double v = 0;
        for (int i = 0; i < n; ++i) {
            const int j = n - 1 - d - i;
            if (j >= 0 && j < n) v += p[static_cast<std::size_t>(i)] * p[static_cast<std::size_t>(j)];
        }
        if (v > bestValue || (v == bestValue && std::abs(d) < std::abs(best))) {
            bestValue = v;
            best = d;
        }
    }
    return best;
}

struct Reflected {
    bool ok = false;
    double cx = 0, cy = 0, ux = 0, uy = 0, explained = 0;
};

Reflected matchReflection(const PlaneView& t, Flip flip, bool onWhite, const PreciseReferenceOptions& o) {
    Reflected out;
    const int pad = onWhite ? kWhitePad : 0;
    const OwnPlanes r = reflection(t, flip, pad);
    const int sx = flip != Flip::Y ? profileShift(profile(t, true, onWhite)) : 0;
    const int sy = flip != Flip::X ? profileShift(profile(t, false, onWhite)) : 0;
    FitRequest rq;
    rq.picture = r.view();
    rq.tmpl = t;
    rq.x = sx + pad;
    rq.y = sy + pad;
    rq.onWhite = onWhite;
    rq.fitBlur = false;
    rq.preBlur = o.preBlur;
    const FitResult f = fitTemplate(rq);
    if (!f.ok) return out;
    // T(q) = reflection(q + shift): the centre lies at (size - 1 - shift) / 2.
    const double shiftX = sx + f.dx, shiftY = sy + f.dy;
    out.ok = true;
    out.cx = (t.width - 1 - shiftX) / 2;
    out.cy = (t.height - 1 - shiftY) / 2;
    out.ux = f.ux / 2;
    out.uy = f.uy / 2;
    out.explained = f.explained;
    return out;
}

}  // namespace

PreciseReference preciseReferencePoint(const PlaneView& tmpl, const PreciseReferenceOptions& options) {
    PreciseReference r;
    r.Tx = tmpl.width / 2;
    r.Ty = tmpl.height / 2;
    if (tmpl.width < 3 || tmpl.height < 3) {
        r.reason = "the template is too small for a centre";
        return r;
    }
    const bool onWhite = templateOnWhite(tmpl);
    const Reflected point = matchReflection(tmpl, Flip::Point, onWhite, options);
    if (point.ok && point.explained >= options.minSymmetry) {
        r.clearX = r.clearY = true;
        r.Tx = point.cx;
        r.Ty = point.cy;
        r.uTx = point.ux;
        r.uTy = point.uy;
        r.symmetryX = r.symmetryY = point.explained;
        return r;
    }
    // No centre of point symmetry: perhaps an axis of mirror symmetry in one direction.
    const Reflected mx = matchReflection(tmpl, Flip::X, onWhite, options);
    const Reflected my = matchReflection(tmpl, Flip::Y, onWhite, options);
    r.symmetryX = mx.ok ? mx.explained : 0;
    r.symmetryY = my.ok ? my.explained : 0;
    if (mx.ok && mx.explained >= options.minSymmetry) {
        r.clearX = true;
        r.Tx = mx.cx;
        r.uTx = mx.ux;
    }
    if (my.ok && my.explained >= options.minSymmetry) {
        r.clearY = true;
        r.Ty = my.cy;
        r.uTy = my.uy;
    }
    if (!r.clearX || !r.clearY)
        r.reason = std::string("no clear centre in ") + (!r.clearX && !r.clearY ? "x and y" : !r.clearX ? "x" : "y") +
                   ": the template matches neither its half-turn nor its mirror image";
    return r;
}

}  // namespace zeprin
