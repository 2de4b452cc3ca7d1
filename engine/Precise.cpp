#include "engine/Precise.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/Parallel.h"
#include "engine/Passes.h"
#include "engine/PreciseFit.h"
#include "engine/SearchWorkspace.h"
#include "engine/WhiteMask.h"

namespace zeprin::internal {
namespace {

bool inImage(const PlaneView& image, const PlaneView& tmpl, std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x + tmpl.width <= image.width && y + tmpl.height <= image.height;
}

// The fit from a whole-pixel position, and once more from the whole pixel nearest to where it
// ended when that is another one (for a mark on white, more than a pixel away): a cut template
// is compared inside its border, which should lie where the template lies, and the second fit
// of the uncertainty starts where the first ended, within its reach. A fit that explains less
// than minExplained, which the caller will turn down, is not given its uncertainty.
bool refine(SearchWorkspace& ws, const PlaneView& image, const PlaneView& tmpl, bool onWhite, double preBlur,
            double minExplained, PreciseCentre& c) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        FitRequest rq;
        rq.picture = image;
        rq.tmpl = tmpl;
        rq.x = c.x;
        rq.y = c.y;
        rq.onWhite = onWhite;
        // A cut template and the image come from the same camera: only a drawn mark on white
        // is sharper than what the camera sees.
        rq.fitBlur = onWhite;
        rq.preBlur = preBlur;
        rq.minExplained = minExplained;
        const FitResult f = fitTemplate(rq);
        if (!f.ok) return false;
        c.posX = static_cast<double>(c.x) + f.dx;
        c.posY = static_cast<double>(c.y) + f.dy;
        c.uX = f.ux;
        c.uY = f.uy;
        c.blur = f.blur;
        c.gain = f.gain;
        c.offset = f.offset;
        c.explained = f.explained;
        const auto nx = static_cast<std::int32_t>(std::lround(c.posX));
        const auto ny = static_cast<std::int32_t>(std::lround(c.posY));
        // A mark on white may lie a pixel off: its comparison reaches beyond the template.
        const int off = onWhite ? 1 : 0;
        if ((std::abs(nx - c.x) <= off && std::abs(ny - c.y) <= off) || !inImage(image, tmpl, nx, ny)) return true;
        c.x = nx;
        c.y = ny;
        c.score = correlationAt(ws, image, tmpl, nx, ny);
    }
    return true;
}

// A copy of the template whose white pixels count in the search (254 is not white).
struct CountedCopy {
    std::vector<std::int16_t> S, B, G, R;
    PlaneView view;
    explicit CountedCopy(const PlaneView& t) {
        const std::size_t n = static_cast<std::size_t>(t.width) * t.height;
        S.resize(n);
        B.resize(n);
        G.resize(n);
        R.resize(n);
        for (int x = 0; x < t.width; ++x)
            for (int y = 0; y < t.height; ++y) {
                const std::int64_t k = t.index(x, y);
                const std::size_t o = static_cast<std::size_t>(x) * t.height + y;
                const bool white = t.sum(k) >= kWhiteSum;
                B[o] = white ? 254 : t.B[k];
                G[o] = white ? 254 : t.G[k];
                R[o] = white ? 254 : t.R[k];
                S[o] = static_cast<std::int16_t>(B[o] + G[o] + R[o]);
            }
        view = PlaneView{t.width, t.height, t.height, S.data(), B.data(), G.data(), R.data()};
    }
};

// sums[y] += col[y] along a whole column, eight samples at a time.
void addColumn(const std::int16_t* col, std::vector<int>& sums) {
    using Short8 = std::int16_t __attribute__((vector_size(16)));
    using Int8 = std::int32_t __attribute__((vector_size(32)));
    const std::size_t n = sums.size();
    std::size_t y = 0;
    for (; y + 8 <= n; y += 8) {
        Short8 v;
        Int8 a;
        std::memcpy(&v, col + y, sizeof v);
        std::memcpy(&a, sums.data() + y, sizeof a);
        a += __builtin_convertvector(v, Int8);
        std::memcpy(sums.data() + y, &a, sizeof a);
    }
    for (; y < n; ++y) sums[y] += col[y];
}

// dst[y] = the rounded mean of the f × f block whose f column sums start at sums[y × f]; F is
// f where it is known when compiling (a constant divisor), 0 where it is not.
template <int F>
void blockMeans(const std::vector<int>& sums, std::int16_t* dst, int h, int f = F) {
    if constexpr (F > 0) f = F;
    const int area = f * f;
    for (int y = 0; y < h; ++y) {
        int t = 0;
        for (int j = 0; j < f; ++j) t += sums[static_cast<std::size_t>(y) * f + j];
        dst[y] = static_cast<std::int16_t>((t + area / 2) / area);
    }
}

// A picture reduced f times in each direction by the mean of each f × f block (a last partial
// block left out), rounded: thin strokes keep their weight, only their contrast drops. A grey
// picture is reduced once and keeps one plane.
struct Reduced {
    std::vector<std::int16_t> S, B, G, R;
    PlaneView view;
    Reduced(const PlaneView& p, int f) {
        const int w = p.width / f, h = p.height / f;
        const std::size_t n = static_cast<std::size_t>(w) * h;
        const bool grey = p.B == p.G && p.G == p.R;
        S.resize(n);
        B.resize(n);
        if (!grey) {
            G.resize(n);
            R.resize(n);
        }
        // Each output column: the f picture columns added along their whole length, then the
        // sums of f rows at a time.
        std::vector<int> cols(static_cast<std::size_t>(h) * f);
        const std::int16_t* planes[3] = {p.B, p.G, p.R};
        std::vector<std::int16_t>* outs[3] = {&B, &G, &R};
        const int channels = grey ? 1 : 3;
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < channels; ++c) {
                std::fill(cols.begin(), cols.end(), 0);
                for (int i = 0; i < f; ++i) addColumn(planes[c] + p.index(x * f + i, 0), cols);
                std::int16_t* dst = outs[c]->data() + static_cast<std::size_t>(x) * h;
                switch (f) {
                    case 2: blockMeans<2>(cols, dst, h); break;
                    case 3: blockMeans<3>(cols, dst, h); break;
                    case 4: blockMeans<4>(cols, dst, h); break;
                    default: blockMeans<0>(cols, dst, h, f);
                }
            }
        }
        const std::int16_t* g = grey ? B.data() : G.data();
        const std::int16_t* r = grey ? B.data() : R.data();
        for (std::size_t o = 0; o < n; ++o) S[o] = static_cast<std::int16_t>(B[o] + g[o] + r[o]);
        view = PlaneView{w, h, h, S.data(), B.data(), g, r};
    }
};

// How many times the quick search reduces the pictures: up to 4, while the reduced template
// keeps at least 8 pixels each way; 1 means no quick search.
int quickFactor(const PlaneView& tmpl) { return std::clamp(std::min(tmpl.width, tmpl.height) / 8, 1, 4); }

// The template searched again over the whole image (the coarse formula at every position, a
// mark on white with its white counted); false when nothing scores above 0. The quick search
// scores every position of pictures reduced f times, then the whole-pixel positions around
// the best of them as the medium pass does; otherwise every position at pitch 1.
bool searchAgain(SearchWorkspace& ws, const PlaneView& image, const PlaneView& tmpl, bool onWhite, bool quick,
                 PreciseCentre& c) {
    std::optional<CountedCopy> counted;
    if (onWhite) counted.emplace(tmpl);
    const PlaneView& searched = onWhite ? counted->view : tmpl;
    c.searchedAgain = true;
    PassBest best;
    if (quick) {
        const int f = quickFactor(tmpl);
        const Reduced small(image, f), smallTemplate(searched, f);
        const PassBest rough = coarsePass(ws, small.view, smallTemplate.view, 1, GridView{});
        if (!rough.found) return false;
        best = mediumPass(ws, image, searched, f, 1, rough.x, rough.y, GridView{});
    } else {
        best = coarsePass(ws, image, searched, 1, GridView{});
    }
    if (!best.found) return false;
    c.x = best.x;
    c.y = best.y;
    c.score = correlationAt(ws, image, tmpl, best.x, best.y);
    return true;
}

// The fit from the whole-pixel position, or where it does not settle from there, from the
// first of the positions around it (three pixels away, within the fit's reach) where it does.
bool refineAround(SearchWorkspace& ws, const PlaneView& image, const PlaneView& tmpl, bool onWhite, double preBlur,
                  double minExplained, PreciseCentre& c) {
    if (refine(ws, image, tmpl, onWhite, preBlur, minExplained, c)) return true;
    const std::int32_t x0 = c.x, y0 = c.y;
    static constexpr int kStarts[8][2] = {{3, 0}, {-3, 0}, {0, 3}, {0, -3}, {3, 3}, {-3, 3}, {3, -3}, {-3, -3}};
    for (const auto& d : kStarts) {
        PreciseCentre t = c;
        t.x = x0 + d[0];
        t.y = y0 + d[1];
        if (!inImage(image, tmpl, t.x, t.y)) continue;
        if (refine(ws, image, tmpl, onWhite, preBlur, minExplained, t)) {
            const auto x = static_cast<int>(std::lround(t.posX)), y = static_cast<int>(std::lround(t.posY));
            if (inImage(image, tmpl, x, y)) t.score = correlationAt(ws, image, tmpl, x, y);
            c = t;
            return true;
        }
    }
    return false;
}

}  // namespace

PreciseCentre preciseCentre(SearchWorkspace& ws, const PlaneView& image, const PlaneView& tmpl, std::int32_t fineX,
                            std::int32_t fineY, const PreciseOptions& options) {
    PreciseCentre c;
    if (tmpl.width < 1 || tmpl.height < 1 || tmpl.width > image.width || tmpl.height > image.height) {
        c.reason = "the template does not fit in the image";
        return c;
    }
    c.onWhite = templateOnWhite(tmpl);
    c.x = fineX;
    c.y = fineY;
    // The fit at the fine best is its own check: at a place where the mark is not, the model
    // of the template seen through blur, gain and offset explains little.
    if (inImage(image, tmpl, fineX, fineY)) {
        c.score = correlationAt(ws, image, tmpl, fineX, fineY);
        if (refine(ws, image, tmpl, c.onWhite, options.preBlur, options.verifyExplained, c) &&
            c.explained >= options.verifyExplained) {
            c.found = true;
            return c;
        }
    }
    // First the quick search on reduced pictures, kept where its fit passes the same check as
    // the fine best's; otherwise every position at pitch 1, where a weaker fit still counts.
    if (quickFactor(tmpl) > 1) {
        PreciseCentre q = c;
        if (searchAgain(ws, image, tmpl, q.onWhite, true, q) &&
            refineAround(ws, image, tmpl, q.onWhite, options.preBlur, options.verifyExplained, q) &&
            q.explained >= options.verifyExplained) {
            q.found = true;
            return q;
        }
    }
    if (!searchAgain(ws, image, tmpl, c.onWhite, false, c)) {
        c.reason = "the template matches nowhere in the image";
        return c;
    }
    if (!refineAround(ws, image, tmpl, c.onWhite, options.preBlur, options.foundExplained, c)) {
        c.reason = "the fit of the template to the image did not settle";
        return c;
    }
    if (c.explained < options.foundExplained) {
        c.reason = "the template's best place in the image does not match it";
        return c;
    }
    c.found = true;
    return c;
}

PreciseMeasurement preciseMeasure(SearchWorkspace& ws, const PlaneView& image, const PlaneView& t1, const PlaneView& t2,
                                  std::int32_t fine1X, std::int32_t fine1Y, std::int32_t fine2X, std::int32_t fine2Y,
                                  const PreciseParameters& p, const PreciseOptions& options) {
    PreciseMeasurement m;
    const int threads = ws.threadCount();
    if (threads < 2) {
        m.c1 = preciseCentre(ws, image, t1, fine1X, fine1Y, options);
        m.c2 = preciseCentre(ws, image, t2, fine2X, fine2Y, options);
    } else {
        // The two templates' fits share nothing but the pictures: each runs on a thread of its
        // own, in a workspace of its own, and a search of the whole image for a lost mark
        // takes half the threads. The numbers are those of one thread.
        SearchWorkspace& other = ws.companion();
        other.options = ws.options;
        other.options.threads = threads / 2;
        struct Restore {
            SearchOptions& options;
            int threads;
            ~Restore() { options.threads = threads; }
        } restore{ws.options, ws.options.threads};
        ws.options.threads = threads - threads / 2;
        parallelWorkers(2, 2, [&](int k, int) {
            if (k == 0)
                m.c1 = preciseCentre(ws, image, t1, fine1X, fine1Y, options);
            else
                m.c2 = preciseCentre(other, image, t2, fine2X, fine2Y, options);
        });
    }
    if (!m.c1.found || !m.c2.found) return m;
    m.ok = true;
    m.Xc1 = m.c1.posX + p.Tx1;
    m.Yc1 = m.c1.posY + p.Ty1;
    m.Xc2 = m.c2.posX + p.Tx2;
    m.Yc2 = m.c2.posY + p.Ty2;
    m.X = m.Xc2 - m.Xc1;
    m.Y = m.Yc2 - m.Yc1;
    m.DX2 = m.X * p.Kx + p.Ox;
    m.DY2 = m.Y * p.Ky + p.Oy;
    m.uXc1 = std::hypot(m.c1.uX, p.uTx1);
    m.uYc1 = std::hypot(m.c1.uY, p.uTy1);
    m.uXc2 = std::hypot(m.c2.uX, p.uTx2);
    m.uYc2 = std::hypot(m.c2.uY, p.uTy2);
    // The two fits see different pixels: their errors are independent.
    m.uX = std::hypot(m.uXc1, m.uXc2);
    m.uY = std::hypot(m.uYc1, m.uYc2);
    m.uDX2 = std::fabs(p.Kx) * m.uX;
    m.uDY2 = std::fabs(p.Ky) * m.uY;
    return m;
}

}  // namespace zeprin::internal
