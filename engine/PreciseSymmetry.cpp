#include "engine/PreciseSymmetry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/PreciseFit.h"
#include "engine/WhiteMask.h"

namespace zeprin::internal {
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

// The pixels of a cut template that stand out from its background (the mark), grown by a few
// pixels, together with their reflection at the shift (sx, sy).
std::vector<std::uint8_t> markNeighbourhood(const PlaneView& t, Flip flip, int sx, int sy) {
    const int W = t.width, H = t.height;
    std::vector<double> d(static_cast<std::size_t>(W) * H, 0.0);
    std::vector<double> channel[3];
    for (int c = 0; c < 3; ++c) channel[c].reserve(d.size());
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < H; ++y) {
            const std::int64_t k = t.index(x, y);
            channel[0].push_back(t.B[k]);
            channel[1].push_back(t.G[k]);
            channel[2].push_back(t.R[k]);
        }
    double median[3];
    for (int c = 0; c < 3; ++c) {
        std::vector<double> v = channel[c];
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        median[c] = v[v.size() / 2];
    }
    for (std::size_t k = 0; k < d.size(); ++k)
        d[k] = std::fabs((channel[0][k] - median[0]) + (channel[1][k] - median[1]) + (channel[2][k] - median[2]));
    std::vector<double> sorted = d;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double mad = sorted[sorted.size() / 2];
    const double peak = *std::max_element(d.begin(), d.end());
    // Between the background's spread and the mark's contrast.
    const double threshold = std::max(4 * 1.4826 * mad, 0.35 * peak);
    std::vector<std::uint8_t> mark(d.size(), 0);
    for (std::size_t k = 0; k < d.size(); ++k) mark[k] = d[k] > threshold;
    const bool fx = flip != Flip::Y, fy = flip != Flip::X;
    std::vector<std::uint8_t> out(d.size(), 0);
    constexpr int kGrow = 3;
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < H; ++y) {
            if (!mark[static_cast<std::size_t>(x) * H + y]) continue;
            // The mark pixel and the position that its reflection lands on.
            const int rx = fx ? W - 1 - sx - x : x, ry = fy ? H - 1 - sy - y : y;
            for (const auto& [px, py] : {std::pair{x, y}, std::pair{rx, ry}})
                for (int i = std::max(0, px - kGrow); i <= std::min(W - 1, px + kGrow); ++i)
                    for (int j = std::max(0, py - kGrow); j <= std::min(H - 1, py + kGrow); ++j)
                        out[static_cast<std::size_t>(i) * H + j] = 1;
        }
    return out;
}

// A cut template's grey (the sum of its colours) through a difference of Gaussians of sigmas
// 1 and 2 px, mirrored at the border: the texture's slow shading gone, the mark's edges kept.
std::vector<double> bandPassed(const PlaneView& t) {
    const int W = t.width, H = t.height;
    auto mirrored = [](int v, int n) {
        while (v < 0 || v >= n) v = v < 0 ? -v - 1 : 2 * n - 1 - v;
        return v;
    };
    auto blurred = [&](double sigma) {
        const int r = static_cast<int>(std::ceil(3 * sigma));
        std::vector<double> k(static_cast<std::size_t>(2 * r + 1));
        double sum = 0;
        for (int i = -r; i <= r; ++i) {
            k[static_cast<std::size_t>(i + r)] = std::exp(-0.5 * i * i / (sigma * sigma));
            sum += k[static_cast<std::size_t>(i + r)];
        }
        for (double& v : k) v /= sum;
        std::vector<double> a(static_cast<std::size_t>(W) * H), b(a.size());
        for (int x = 0; x < W; ++x)
            for (int y = 0; y < H; ++y) {
                double v = 0;
                for (int i = -r; i <= r; ++i)
                    v += k[static_cast<std::size_t>(i + r)] * t.sum(t.index(mirrored(x + i, W), y));
                a[static_cast<std::size_t>(x) * H + y] = v;
            }
        for (int x = 0; x < W; ++x)
            for (int y = 0; y < H; ++y) {
                double v = 0;
                for (int j = -r; j <= r; ++j)
                    v += k[static_cast<std::size_t>(j + r)] * a[static_cast<std::size_t>(x) * H + mirrored(y + j, H)];
                b[static_cast<std::size_t>(x) * H + y] = v;
            }
        return b;
    };
    std::vector<double> f = blurred(1.0);
    const std::vector<double> g = blurred(2.0);
    for (std::size_t k = 0; k < f.size(); ++k) f[k] -= g[k];
    return f;
}

// The whole-pixel shift at which a cut template's band-passed grey f best correlates with its
// reflection's, within a quarter of the template's size.
std::pair<int, int> bestShift(const PlaneView& t, const std::vector<double>& f, Flip flip) {
    const int W = t.width, H = t.height;
    const bool fx = flip != Flip::Y, fy = flip != Flip::X;
    const int rx = fx ? W / 4 : 0, ry = fy ? H / 4 : 0;
    std::pair<int, int> best{0, 0};
    double bestValue = -2;
    for (int dx = -rx; dx <= rx; ++dx)
        for (int dy = -ry; dy <= ry; ++dy) {
            double sab = 0, saa = 0, sbb = 0;
            for (int x = 0; x < W; ++x) {
                const int qx = fx ? W - 1 - dx - x : x;
                if (qx < 0 || qx >= W) continue;
                for (int y = 0; y < H; ++y) {
                    const int qy = fy ? H - 1 - dy - y : y;
                    if (qy < 0 || qy >= H) continue;
                    const double a = f[static_cast<std::size_t>(x) * H + y];
                    const double b = f[static_cast<std::size_t>(qx) * H + qy];
                    sab += a * b;
                    saa += a * a;
                    sbb += b * b;
                }
            }
            const double v = saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : -1;
            if (v > bestValue) {
                bestValue = v;
                best = {dx, dy};
            }
        }
    return best;
}

struct Reflected {
    bool ok = false;
    double cx = 0, cy = 0, ux = 0, uy = 0, explained = 0;
    double shiftX = 0, shiftY = 0;
};

// The comparison's filter: pre-blur and high-pass variances.
struct Filter {
    double preBlur = 2.0, highPass = 0.0;
};

// The template laid over its reflection: from the given shift (a coarser fit's) where there
// is one, else from the best-correlated whole-pixel shift of the band-passed grey (cut) or the
// profiles' (on white).
Reflected matchReflection(const PlaneView& t, Flip flip, bool onWhite, const PreciseReferenceOptions& o,
                          const Filter& filter, const std::vector<double>& band, const Reflected* start = nullptr) {
    Reflected out;
    const int pad = onWhite ? kWhitePad : 0;
    const OwnPlanes r = reflection(t, flip, pad);
    int sx = 0, sy = 0;
    if (start) {
        sx = flip != Flip::Y ? static_cast<int>(std::lround(start->shiftX)) : 0;
        sy = flip != Flip::X ? static_cast<int>(std::lround(start->shiftY)) : 0;
    } else if (!onWhite) {
        const auto [bx, by] = bestShift(t, band, flip);
        sx = bx;
        sy = by;
    } else {
        sx = flip != Flip::Y ? profileShift(profile(t, true, onWhite)) : 0;
        sy = flip != Flip::X ? profileShift(profile(t, false, onWhite)) : 0;
    }
    // In a cut template the texture around the mark has no symmetry to speak of: only the mark
    // and what lies next to it (or next to its reflection) are compared.
    std::vector<std::uint8_t> near;
    if (!onWhite && o.markOnly) near = markNeighbourhood(t, flip, sx, sy);
    FitRequest rq;
    if (!near.empty()) rq.only = near.data();
    rq.picture = r.view();
    rq.tmpl = t;
    rq.onWhite = onWhite;
    rq.fitBlur = false;
    rq.preBlur = filter.preBlur;
    rq.highPass = onWhite ? 0.0 : filter.highPass;
    // From that shift, or where the fit does not settle from there (and there is no coarser
    // fit's), from the shifts around it within the fit's reach.
    static constexpr int kStarts[9][2] = {{0, 0}, {3, 0}, {-3, 0}, {0, 3}, {0, -3}, {3, 3}, {-3, 3}, {3, -3}, {-3, -3}};
    FitResult f;
    int x = sx, y = sy;
    for (const auto& d : kStarts) {
        x = sx + (flip != Flip::Y ? d[0] : 0);
        y = sy + (flip != Flip::X ? d[1] : 0);
        rq.x = x + pad;
        rq.y = y + pad;
        f = fitTemplate(rq);
        if (f.ok || start) break;
    }
    if (!f.ok) return out;
    double shiftX = x + f.dx, shiftY = y + f.dy;
    if (!near.empty() && !start) {
        // Within the mark's neighbourhood the texture's asymmetry can outweigh thin, blurred
        // strokes and draw the fit into another basin; over the whole template it averages
        // out. So the whole template, from the best-correlated shift, places the reflection,
        // while the neighbourhood's fit says how well the mark matches it.
        FitRequest whole = rq;
        whole.only = nullptr;
        whole.x = sx;
        whole.y = sy;
        const FitResult g = fitTemplate(whole);
        if (g.ok) {
            shiftX = sx + g.dx;
            shiftY = sy + g.dy;
            f.ux = std::max(f.ux, g.ux);
            f.uy = std::max(f.uy, g.uy);
        }
    }
    // T(q) = reflection(q + shift): the centre lies at (size - 1 - shift) / 2.
    out.ok = true;
    out.shiftX = shiftX;
    out.shiftY = shiftY;
    out.cx = (t.width - 1 - shiftX) / 2;
    out.cy = (t.height - 1 - shiftY) / 2;
    out.ux = f.ux / 2;
    out.uy = f.uy / 2;
    out.explained = f.explained;
    return out;
}

// A cut template's reflection found again through the sharper filter, from the shift found
// through the coarse one; kept where it settles near it.
Reflected refined(const PlaneView& t, Flip flip, const PreciseReferenceOptions& o, const Reflected& coarse) {
    if (!(o.refineBlur > 0)) return coarse;
    const Reflected f = matchReflection(t, flip, false, o, {o.refineBlur, o.refineHighPass}, {}, &coarse);
    if (!f.ok || std::fabs(f.cx - coarse.cx) > 0.5 || std::fabs(f.cy - coarse.cy) > 0.5) return coarse;
    Reflected out = f;
    out.explained = coarse.explained;
    // The sharper filter lets more of the texture's own detail through, which its residuals
    // do not show as disagreement with the mark: the coarse fit's uncertainty still holds.
    out.ux = std::max(f.ux, coarse.ux);
    out.uy = std::max(f.uy, coarse.uy);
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
    const Filter coarse{options.preBlur, options.highPass};
    // A cut template's starting shifts come from its band-passed grey, made once for every
    // reflection tried.
    const std::vector<double> band = onWhite ? std::vector<double>{} : bandPassed(tmpl);
    const Reflected point = matchReflection(tmpl, Flip::Point, onWhite, options, coarse, band);
    r.pointSymmetry = point.ok ? point.explained : 0;
    if (point.ok && point.explained >= options.minSymmetry) {
        const Reflected fine = onWhite ? point : refined(tmpl, Flip::Point, options, point);
        r.clearX = r.clearY = true;
        r.Tx = fine.cx;
        r.Ty = fine.cy;
        r.uTx = fine.ux;
        r.uTy = fine.uy;
        r.symmetryX = r.symmetryY = point.explained;
        return r;
    }
    // No centre of point symmetry: perhaps an axis of mirror symmetry in one direction.
    Reflected mx = matchReflection(tmpl, Flip::X, onWhite, options, coarse, band);
    Reflected my = matchReflection(tmpl, Flip::Y, onWhite, options, coarse, band);
    r.symmetryX = mx.ok ? mx.explained : 0;
    r.symmetryY = my.ok ? my.explained : 0;
    if (mx.ok && mx.explained >= options.minSymmetry) {
        if (!onWhite) mx = refined(tmpl, Flip::X, options, mx);
        r.clearX = true;
        r.Tx = mx.cx;
        r.uTx = mx.ux;
    }
    if (my.ok && my.explained >= options.minSymmetry) {
        if (!onWhite) my = refined(tmpl, Flip::Y, options, my);
        r.clearY = true;
        r.Ty = my.cy;
        r.uTy = my.uy;
    }
    if (!r.clearX || !r.clearY)
        r.reason = std::string("no clear centre in ") +
                   (!r.clearX && !r.clearY ? "x and y"
                    : !r.clearX            ? "x"
                                           : "y") +
                   ": the template matches neither its half-turn nor its mirror image";
    return r;
}

}  // namespace zeprin::internal
