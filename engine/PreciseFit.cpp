#include "engine/PreciseFit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/WeightedSum.h"
#include "engine/WhiteMask.h"

namespace zeprin::internal {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Around a mark on white the comparison takes this many pixels beyond the template's border,
// where the blurred mark spills over; inside a cut template it keeps this far from the border,
// where the mirrored continuation would show.
constexpr int kWhiteMargin = 6;
constexpr int kCutBorder = 2;
// Relative blur (variance, px²) the fit may reach: a picture blurrier by a sigma of about 2.4
// pixels, or sharper than the template by three quarters of the pre-blur.
constexpr double kMaxBlurVariance = 6.0;
constexpr double kMinBlurShare = -0.75;
// The model part of the uncertainty: two and a half times the move of the offset between the
// pre-blur and twice the pre-blur. The move underrates the error left at the first pre-blur,
// since part of that error is still there at the second; the factor is what the accuracy
// benchmark's noise-free scenes show.
constexpr double kModelFactor = 2.5;
constexpr int kBlurIterations = 8;
constexpr int kShiftIterations = 30;
constexpr int kModelIterations = 4;
// Steps below these end the fits; the step left after them is a few hundred times smaller.
constexpr double kShiftTolerance = 1e-4;
constexpr double kModelTolerance = 1e-3;
constexpr double kBlurTolerance = 0.02;
constexpr int kMinSamples = 16;

enum class Kind { Value, Slope };

// A kernel in correlation form: out(q) = sum over k of w[k] × in(q + first + k).
struct Kernel {
    int first = 0;
    std::vector<double> w;
    int last() const { return first + static_cast<int>(w.size()) - 1; }
};

// The sampled Gaussian of variance v centred at `centre` (tap m at centre - m), or its slope
// (derivative in the centre). With v of 1 or more the samples keep the Gaussian's spectrum.
Kernel gaussKernel(double v, double centre, Kind kind) {
    const int reach = static_cast<int>(std::ceil(4 * std::sqrt(v)));
    Kernel k;
    k.first = static_cast<int>(std::floor(centre)) - reach;
    const int last = static_cast<int>(std::ceil(centre)) + reach;
    k.w.resize(static_cast<std::size_t>(last - k.first + 1));
    const double norm = 1 / std::sqrt(2 * kPi * v);
    for (int m = k.first; m <= last; ++m) {
        const double t = centre - m;
        const double g = norm * std::exp(-t * t / (2 * v));
        k.w[static_cast<std::size_t>(m - k.first)] = kind == Kind::Slope ? -t / v * g : g;
    }
    return k;
}

int quads(int n) { return (n + 3) / 4; }

// Samples of one side on a rectangle in template coordinates, (x0 + i, y0 + j) at i × h + j,
// in single precision (fields good to a thousandth of a grey level), with room past the end
// for the last four-sample step.
struct Tile {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::array<std::vector<float>, 3> c;
};

// Where fields are computed: a rectangle in template coordinates, column by column with
// `stride` entries per column; the counted cells lie at least one cell inside it.
struct Box {
    int x0 = 0, y0 = 0, w = 0, h = 0, stride = 0;
    std::size_t size() const { return static_cast<std::size_t>(w) * stride + 4; }
};

// Four samples at a time, in the vector registers every x86-64 processor has (the filters'
// sums go wider where the processor can, WeightedSum.h).
using Quad = float __attribute__((vector_size(16)));
Quad loadQuad(const float* p) {
    Quad q;
    std::memcpy(&q, p, sizeof q);
    return q;
}

// Sum of a[k] × b[k] over a box's entries: four lanes per column, each column added in double.
double dot(const float* a, const float* b, const Box& box) {
    double total = 0;
    for (int i = 0; i < box.w; ++i) {
        Quad acc = {0, 0, 0, 0};
        const float* pa = a + static_cast<std::size_t>(i) * box.stride;
        const float* pb = b + static_cast<std::size_t>(i) * box.stride;
        for (int j = 0; j < box.stride; j += 4) acc += loadQuad(pa + j) * loadQuad(pb + j);
        total += static_cast<double>(acc[0]) + acc[1] + acc[2] + acc[3];
    }
    return total;
}

class Convolver {
public:
    // The x kernel over the tile's columns of the box, for the rows that the y kernel reaches.
    void xPass(const Tile& t, int ch, const Kernel& kx, const Box& b, int yFirst, int rows) {
        m_stride = 4 * quads(rows);
        m_tmp.resize(static_cast<std::size_t>(b.w) * m_stride + 4);
        const int taps = static_cast<int>(kx.w.size());
        m_w.assign(kx.w.begin(), kx.w.end());
        m_in.resize(kx.w.size());
        const float* src = t.c[ch].data();
        for (int i = 0; i < b.w; ++i) {
            for (int k = 0; k < taps; ++k) {
                const int col = b.x0 + i + kx.first + k - t.x0;
                m_in[k] = src + static_cast<std::size_t>(col) * t.h + (b.y0 + yFirst - t.y0);
            }
            m_sum(&m_tmp[static_cast<std::size_t>(i) * m_stride], m_in.data(), m_w.data(), taps, 0, rows);
        }
    }
    // The y kernel over the last x pass (whose yFirst was this kernel's first tap).
    void yPass(const Kernel& ky, const Box& b, std::vector<float>& out) {
        out.resize(b.size());
        const int taps = static_cast<int>(ky.w.size());
        m_w.assign(ky.w.begin(), ky.w.end());
        m_in.resize(ky.w.size());
        for (int i = 0; i < b.w; ++i) {
            const float* in = &m_tmp[static_cast<std::size_t>(i) * m_stride];
            for (int k = 0; k < taps; ++k) m_in[k] = in;
            m_sum(&out[static_cast<std::size_t>(i) * b.stride], m_in.data(), m_w.data(), taps, 1, b.h);
        }
    }

private:
    WeightedSumKernel m_sum = weightedSumKernel();
    std::vector<float> m_tmp, m_w;
    std::vector<const float*> m_in;
    int m_stride = 0;
};

// Fields on the box, one per colour: the blurred samples and their x and y slopes.
struct Fields {
    std::array<std::vector<float>, 3> value, dx, dy;
};

// A Gaussian of variance v centred at (cx, cy) over the tile: values, and slopes when wanted.
void gaussFields(Convolver& conv, const Tile& t, const Box& b, double v, double cx, double cy, bool slopes, Fields& f) {
    const Kernel gx = gaussKernel(v, cx, Kind::Value), gy = gaussKernel(v, cy, Kind::Value);
    const int rows = b.h + gy.last() - gy.first;
    for (int ch = 0; ch < 3; ++ch) {
        conv.xPass(t, ch, gx, b, gy.first, rows);
        conv.yPass(gy, b, f.value[ch]);
        if (!slopes) continue;
        conv.yPass(gaussKernel(v, cy, Kind::Slope), b, f.dy[ch]);
        conv.xPass(t, ch, gaussKernel(v, cx, Kind::Slope), b, gy.first, rows);
        conv.yPass(gy, b, f.dx[ch]);
    }
}

// Solves the n × n system a x = b by elimination with partial pivoting; false when singular.
template <int n>
bool solve(std::array<double, n * n> a, std::array<double, n> b, std::array<double, n>& x) {
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(a[i * n + k]) > std::fabs(a[p * n + k])) p = i;
        if (!(std::fabs(a[p * n + k]) > 0)) return false;
        if (p != k) {
            for (int j = 0; j < n; ++j) std::swap(a[k * n + j], a[p * n + j]);
            std::swap(b[k], b[p]);
        }
        for (int i = k + 1; i < n; ++i) {
            const double f = a[i * n + k] / a[k * n + k];
            for (int j = k; j < n; ++j) a[i * n + j] -= f * a[k * n + j];
            b[i] -= f * b[k];
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int j = i + 1; j < n; ++j) s -= a[i * n + j] * x[j];
        x[i] = s / a[i * n + i];
    }
    return true;
}

template <int n>
bool invert(const std::array<double, n * n>& a, std::array<double, n * n>& inv) {
    for (int c = 0; c < n; ++c) {
        std::array<double, n> e{}, x{};
        e[c] = 1;
        if (!solve<n>(a, e, x)) return false;
        for (int r = 0; r < n; ++r) inv[r * n + c] = x[r];
    }
    return true;
}

int mirror(int v, int n) {
    const int period = 2 * n;
    v %= period;
    if (v < 0) v += period;
    return v < n ? v : period - 1 - v;
}

using Mat4 = std::array<double, 16>;

// The state of a fit: offset, gain, grey offset and relative blur (variance; positive where
// the picture is the blurrier).
struct Params {
    double dx = 0, dy = 0, a = 1, b = 0, s = 0;
};

class Fit {
public:
    explicit Fit(const FitRequest& rq) : m_rq(rq) {}

    FitResult run() {
        FitResult res;
        const PlaneView& tp = m_rq.tmpl;
        if (tp.width < 1 || tp.height < 1 || m_rq.picture.width < 1 || m_rq.picture.height < 1) return res;
        if (!(m_rq.preBlur > 0) || !(m_rq.maxShift > 0)) return res;
        if (!buildRegion()) return res;
        buildTiles();

        const double sp = m_rq.preBlur;
        Params p;
        int iterations = 0;
        if (m_rq.fitBlur) {
            if (!blurFit(sp, p, iterations)) return res;
        } else {
            filtered(m_tmplTile, m_box, templateVariance(sp, 0), 0, 0, true, m_tmpl);
            filtered(m_picTile, m_box, pictureVariance(sp, 0), 0, 0, false, m_pic);
            if (!initialGain(p)) return res;
            prepareShift(m_tmpl);
        }
        int shiftIterations = 0;
        if (shiftFit(sp, kShiftIterations, kShiftTolerance, p, shiftIterations) != Settled::Yes) return res;
        residualSums(p);
        res.ok = true;
        res.dx = p.dx;
        res.dy = p.dy;
        res.gain = p.a;
        res.offset = p.b;
        res.blur = p.s >= 0 ? std::sqrt(p.s) : -std::sqrt(-p.s);
        res.rms = std::sqrt(m_rss / m_n);
        res.explained = m_tss > 0 ? 1 - m_rss / m_tss : 0;
        res.samples = static_cast<int>(m_n);
        res.iterations = iterations + shiftIterations;
        if (res.explained < m_rq.minExplained) return res;

        // The template seen through the pre-blur once more: the noise part's sandwich, and the
        // template side of the comparison at twice the pre-blur.
        const Mat4 normal = m_normal;
        const double rss = m_rss;
        filtered(m_tmplTile, m_box, templateVariance(2 * sp, p.s), 0, 0, true, m_tmpl);
        prepareShift(m_tmpl);
        noiseUncertainty(sp, normal, rss, p.a, res);
        if (m_rq.modelTerm) {
            Params q = p;
            int modelIterations = 0;
            // Where the second fit has not quite settled in its few steps, it has moved far
            // enough to tell the size of the move.
            if (shiftFit(2 * sp, kModelIterations, kModelTolerance, q, modelIterations) != Settled::Failed) {
                res.uxModel = kModelFactor * std::fabs(q.dx - p.dx);
                res.uyModel = kModelFactor * std::fabs(q.dy - p.dy);
            } else {
                // The comparison at twice the pre-blur does not settle: nothing says the first
                // is better than a pixel.
                res.uxModel = res.uyModel = 1.0;
            }
        }
        res.ux = std::hypot(res.uxNoise, res.uxModel);
        res.uy = std::hypot(res.uyNoise, res.uyModel);
        return res;
    }

private:
    bool buildRegion() {
        const PlaneView& tp = m_rq.tmpl;
        const PlaneView& im = m_rq.picture;
        const int W = tp.width, H = tp.height;
        int x0, y0, w, h;
        if (m_rq.onWhite) {
            x0 = -kWhiteMargin;
            y0 = -kWhiteMargin;
            w = W + 2 * kWhiteMargin;
            h = H + 2 * kWhiteMargin;
        } else {
            const int bx = std::min(kCutBorder, (W - 1) / 2), by = std::min(kCutBorder, (H - 1) / 2);
            x0 = bx;
            y0 = by;
            w = W - 2 * bx;
            h = H - 2 * by;
        }
        // The fields reach one cell beyond the counted ones, for the blur's Laplacian.
        Box& b = m_box;
        b.x0 = x0 - 1;
        b.y0 = y0 - 1;
        b.w = w + 2;
        b.h = h + 2;
        b.stride = 4 * quads(b.h);
        std::vector<std::uint8_t> use(static_cast<std::size_t>(w) * h, 1);
        // Positions whose picture pixel lies outside the picture cannot be compared.
        for (int i = 0; i < w; ++i)
            for (int j = 0; j < h; ++j) {
                const std::int64_t X = m_rq.x + x0 + i, Y = m_rq.y + y0 + j;
                if (X < 0 || Y < 0 || X >= im.width || Y >= im.height) use[static_cast<std::size_t>(i) * h + j] = 0;
            }
        if (m_rq.only)
            for (int i = 0; i < w; ++i)
                for (int j = 0; j < h; ++j) {
                    const int x = x0 + i, y = y0 + j;
                    if (x < 0 || y < 0 || x >= W || y >= H || !m_rq.only[static_cast<std::size_t>(x) * H + y])
                        use[static_cast<std::size_t>(i) * h + j] = 0;
                }
        if (!m_rq.onWhite) {
            // Left-out template pixels, and every position whose pre-blurred value reaches one
            // (at twice the pre-blur too).
            const int reach = static_cast<int>(std::ceil(3 * std::sqrt(2 * m_rq.preBlur))) + 1;
            for (int x = 0; x < W; ++x)
                for (int y = 0; y < H; ++y) {
                    if (tp.sum(tp.index(x, y)) < kWhiteSum) continue;
                    for (int i = std::max(0, x - reach - x0); i <= std::min(w - 1, x + reach - x0); ++i)
                        for (int j = std::max(0, y - reach - y0); j <= std::min(h - 1, y + reach - y0); ++j)
                            use[static_cast<std::size_t>(i) * h + j] = 0;
                }
        }
        m_cells.clear();
        m_mask.assign(b.size(), 0.0f);
        for (int i = 0; i < w; ++i)
            for (int j = 0; j < h; ++j)
                if (use[static_cast<std::size_t>(i) * h + j]) {
                    const int k = (i + 1) * b.stride + j + 1;
                    m_cells.push_back(k);
                    m_mask[static_cast<std::size_t>(k)] = 1.0f;
                }
        m_n = 3.0 * static_cast<double>(m_cells.size());
        return static_cast<int>(m_cells.size()) >= kMinSamples;
    }

    void buildTiles() {
        const PlaneView& tp = m_rq.tmpl;
        const PlaneView& im = m_rq.picture;
        const int W = tp.width, H = tp.height;
        const double vMax = 2 * m_rq.preBlur + kMaxBlurVariance + std::max(0.0, m_rq.highPass);
        const int reach = static_cast<int>(std::ceil(4 * std::sqrt(vMax))) + 1;
        const int shift = static_cast<int>(std::ceil(m_rq.maxShift)) + 1;
        const Box& b = m_box;

        // The template: white beyond the border of a mark on white; a cut template mirrored at
        // its border, its left-out pixels at the mean of the counted ones (no compared position
        // reaches them).
        Tile& t = m_tmplTile;
        t.x0 = b.x0 - reach;
        t.y0 = b.y0 - reach;
        t.w = b.w + 2 * reach;
        t.h = b.h + 2 * reach;
        std::array<double, 3> mean{};
        if (!m_rq.onWhite) {
            std::int64_t n = 0;
            std::array<std::int64_t, 3> sum{};
            for (int x = 0; x < W; ++x)
                for (int y = 0; y < H; ++y) {
                    const std::int64_t k = tp.index(x, y);
                    if (tp.sum(k) >= kWhiteSum) continue;
                    ++n;
                    sum[0] += tp.B[k];
                    sum[1] += tp.G[k];
                    sum[2] += tp.R[k];
                }
            for (int ch = 0; ch < 3; ++ch) mean[ch] = n > 0 ? static_cast<double>(sum[ch]) / n : 0.0;
        }
        // Which template column and row each tile column and row shows (-1: white beyond the
        // border of a mark on white).
        auto tmplIndex = [&](int v, int n) { return m_rq.onWhite ? (v >= 0 && v < n ? v : -1) : mirror(v, n); };
        std::vector<int> cols(static_cast<std::size_t>(t.w)), rows(static_cast<std::size_t>(t.h));
        for (int i = 0; i < t.w; ++i) cols[static_cast<std::size_t>(i)] = tmplIndex(t.x0 + i, W);
        for (int j = 0; j < t.h; ++j) rows[static_cast<std::size_t>(j)] = tmplIndex(t.y0 + j, H);
        const std::int16_t* tpPlanes[3] = {tp.B, tp.G, tp.R};
        for (int ch = 0; ch < 3; ++ch) {
            auto& c = t.c[ch];
            c.assign(static_cast<std::size_t>(t.w) * t.h + 4, 255.0f);
            for (int i = 0; i < t.w; ++i) {
                const int x = cols[static_cast<std::size_t>(i)];
                if (x < 0) continue;
                float* out = &c[static_cast<std::size_t>(i) * t.h];
                for (int j = 0; j < t.h; ++j) {
                    const int y = rows[static_cast<std::size_t>(j)];
                    if (y < 0) continue;
                    const std::int64_t k = tp.index(x, y);
                    out[j] = !m_rq.onWhite && tp.sum(k) >= kWhiteSum ? static_cast<float>(mean[ch])
                                                                     : static_cast<float>(tpPlanes[ch][k]);
                }
            }
        }

        // The picture around the template's place, mirrored like the template for a cut one,
        // its own edge pixels repeated beyond its border.
        Tile& p = m_picTile;
        p.x0 = t.x0 - shift;
        p.y0 = t.y0 - shift;
        p.w = t.w + 2 * shift;
        p.h = t.h + 2 * shift;
        auto picIndex = [&](int v, int n, std::int64_t origin, int size) {
            const int inTemplate = m_rq.onWhite ? v : mirror(v, n);
            return std::clamp<std::int64_t>(origin + inTemplate, 0, size - 1);
        };
        std::vector<std::int64_t> pcols(static_cast<std::size_t>(p.w)), prows(static_cast<std::size_t>(p.h));
        for (int i = 0; i < p.w; ++i) pcols[static_cast<std::size_t>(i)] = picIndex(p.x0 + i, W, m_rq.x, im.width);
        for (int j = 0; j < p.h; ++j) prows[static_cast<std::size_t>(j)] = picIndex(p.y0 + j, H, m_rq.y, im.height);
        const std::int16_t* imPlanes[3] = {im.B, im.G, im.R};
        for (int ch = 0; ch < 3; ++ch) {
            auto& c = p.c[ch];
            c.resize(static_cast<std::size_t>(p.w) * p.h + 4);
            for (int i = 0; i < p.w; ++i) {
                const std::int16_t* col = imPlanes[ch] + im.index(pcols[static_cast<std::size_t>(i)], 0);
                float* out = &c[static_cast<std::size_t>(i) * p.h];
                for (int j = 0; j < p.h; ++j) out[j] = col[prows[static_cast<std::size_t>(j)]];
            }
        }
    }

    // The fields through the pre-blur of variance v, less those through the wider Gaussian
    // of the high-pass where there is one.
    void filtered(const Tile& t, const Box& b, double v, double cx, double cy, bool slopes, Fields& out) {
        gaussFields(m_conv, t, b, v, cx, cy, slopes, out);
        if (!(m_rq.highPass > 0)) return;
        gaussFields(m_conv, t, b, v + m_rq.highPass, cx, cy, slopes, m_wide);
        for (int ch = 0; ch < 3; ++ch) {
            for (std::size_t k = 0; k < b.size(); ++k) out.value[ch][k] -= m_wide.value[ch][k];
            if (!slopes) continue;
            for (std::size_t k = 0; k < b.size(); ++k) {
                out.dx[ch][k] -= m_wide.dx[ch][k];
                out.dy[ch][k] -= m_wide.dy[ch][k];
            }
        }
    }

    double templateVariance(double sp, double s) const { return sp + std::max(s, 0.0); }
    double pictureVariance(double sp, double s) const { return sp + std::max(-s, 0.0); }

    bool initialGain(Params& p) const {
        double sf = 0, sg = 0, sff = 0, sfg = 0;
        for (int ch = 0; ch < 3; ++ch)
            for (int k : m_cells) {
                const double f = m_tmpl.value[ch][static_cast<std::size_t>(k)];
                const double g = m_pic.value[ch][static_cast<std::size_t>(k)];
                sf += f;
                sg += g;
                sff += f * f;
                sfg += f * g;
            }
        const double n = m_n;
        const double vf = n * sff - sf * sf;
        if (!(vf > 1e-9 * n * n)) return false;  // a flat template fixes no position
        p.a = (n * sfg - sf * sg) / vf;
        p.b = (sg - p.a * sf) / n;
        return p.a > 0;
    }

    // Gauss–Newton over all five parameters while the blur moves; its derivative comes from
    // the heat equation (half the Laplacian of the blurred side), which only the speed of the
    // iteration depends on.
    bool blurFit(double sp, Params& p, int& iterations) {
        const double sMin = kMinBlurShare * sp;
        const Box& bx = m_box;
        for (iterations = 1; iterations <= kBlurIterations; ++iterations) {
            // Central differences for the slopes while the blur moves: the offset found here
            // is only a start.
            filtered(m_tmplTile, bx, templateVariance(sp, p.s), 0, 0, false, m_tmpl);
            differenceSlopes(m_tmpl);
            prepareShift(m_tmpl);
            filtered(m_picTile, bx, pictureVariance(sp, p.s), p.dx, p.dy, false, m_pic);
            if (iterations == 1 && !initialGain(p)) return false;
            const bool templateSide = p.s >= 0;
            constexpr int n = 5;
            std::array<double, n * n> M{};
            std::array<double, n> c{};
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) M[i * n + j] = m_M[i * 4 + j];
            for (int ch = 0; ch < 3; ++ch) {
                std::array<double, 4> c4{};
                pictureSums(ch, c4);
                for (int i = 0; i < 4; ++i) c[i] += c4[i];
                halfLaplacian(templateSide ? m_tmpl.value[ch] : m_pic.value[ch], m_lap);
                for (int i = 0; i < 4; ++i) M[i * n + 4] += dot(m_u[ch][i].data(), m_lap.data(), bx);
                M[4 * n + 4] += dot(m_lap.data(), m_lap.data(), bx);
                c[4] += dot(m_lap.data(), m_pic.value[ch].data(), bx);
            }
            for (int i = 0; i < 4; ++i) M[4 * n + i] = M[i * n + 4];
            // D = S u with u = (slope x, slope y, value, 1, Laplacian).
            const double S[n] = {p.a, p.a, -1, -1, templateSide ? -p.a : -1};
            std::array<double, n * n> N{};
            std::array<double, n> g{};
            for (int i = 0; i < n; ++i) {
                g[i] = S[i] * (c[i] - p.a * M[i * n + 2] - p.b * M[i * n + 3]);
                for (int j = 0; j < n; ++j) N[i * n + j] = S[i] * M[i * n + j] * S[j];
            }
            std::array<double, n> step{};
            if (!solve<n>(N, g, step)) return false;
            p.dx += std::clamp(-step[0], -0.5, 0.5);
            p.dy += std::clamp(-step[1], -0.5, 0.5);
            p.a -= step[2];
            p.b -= step[3];
            if (std::fabs(p.dx) > m_rq.maxShift || std::fabs(p.dy) > m_rq.maxShift || !(p.a > 0)) return false;
            const double s = std::clamp(p.s - step[4], sMin, kMaxBlurVariance);
            // A blur that hardly moves is kept: the offset does not depend on its last digits.
            const bool settled = std::fabs(s - p.s) < kBlurTolerance;
            if (!settled) p.s = s;
            if (settled || iterations == kBlurIterations) break;
        }
        filtered(m_tmplTile, m_box, templateVariance(sp, p.s), 0, 0, true, m_tmpl);
        prepareShift(m_tmpl);
        return true;
    }

    void differenceSlopes(Fields& f) const {
        const Box& b = m_box;
        const std::size_t st = static_cast<std::size_t>(b.stride);
        for (int ch = 0; ch < 3; ++ch) {
            const std::vector<float>& v = f.value[ch];
            f.dx[ch].assign(b.size(), 0.0f);
            f.dy[ch].assign(b.size(), 0.0f);
            for (int i = 1; i + 1 < b.w; ++i)
                for (int j = 1; j + 1 < b.h; ++j) {
                    const std::size_t k = static_cast<std::size_t>(i) * st + j;
                    f.dx[ch][k] = 0.5f * (v[k + st] - v[k - st]);
                    f.dy[ch][k] = 0.5f * (v[k + 1] - v[k - 1]);
                }
        }
    }

    // Half the Laplacian of a field at the counted cells (zero elsewhere): the field's
    // derivative in the variance of its blur.
    void halfLaplacian(const std::vector<float>& f, std::vector<float>& out) const {
        const Box& b = m_box;
        const std::size_t st = static_cast<std::size_t>(b.stride);
        out.assign(b.size(), 0.0f);
        for (int i = 1; i + 1 < b.w; ++i)
            for (int j = 1; j + 1 < b.h; ++j) {
                const std::size_t k = static_cast<std::size_t>(i) * st + j;
                out[k] = m_mask[k] * 0.5f * ((f[k - 1] + f[k + 1]) + (f[k - st] + f[k + st]) - 4.0f * f[k]);
            }
    }

    // The template side of the offset fit: with the template's slopes standing in for the
    // picture's (inverse compositional), the normal equations are a fixed matrix scaled by the
    // gain, and each step needs only five sums over the picture's field. u holds the template's
    // x and y slopes, values and ones, each times the mask of counted cells.
    void prepareShift(const Fields& t) {
        const Box& b = m_box;
        m_M = {};
        for (int ch = 0; ch < 3; ++ch) {
            auto& u = m_u[ch];
            for (int k = 0; k < 4; ++k) u[k].resize(b.size());
            for (std::size_t k = 0; k < b.size(); ++k) {
                const float m = m_mask[k];
                u[0][k] = m * t.dx[ch][k];
                u[1][k] = m * t.dy[ch][k];
                u[2][k] = m * t.value[ch][k];
                u[3][k] = m;
            }
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j <= i; ++j) m_M[i * 4 + j] += dot(u[i].data(), u[j].data(), b);
        }
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < i; ++j) m_M[j * 4 + i] = m_M[i * 4 + j];
    }

    // Gauss–Newton over the offset, gain and grey offset, the blur fixed, from p; the picture
    // side at variance pictureVariance(sp, p.s). The picture's noise never meets itself in the
    // normal equations (which would pull the offset towards whole pixels): the slopes are the
    // template's.
    enum class Settled { Yes, NotYet, Failed };

    Settled shiftFit(double sp, int maxIterations, double tolerance, Params& p, int& iterations) {
        const Box& b = m_box;
        for (iterations = 1; iterations <= maxIterations; ++iterations) {
            filtered(m_picTile, b, pictureVariance(sp, p.s), p.dx, p.dy, false, m_pic);
            std::array<double, 4> c{};
            for (int ch = 0; ch < 3; ++ch) pictureSums(ch, c);
            // With D = S u, S = diag(a, a, -1, -1): N = S M S and g = S (c - a M[.,2] - b M[.,3]).
            const double S[4] = {p.a, p.a, -1, -1};
            std::array<double, 16> N{};
            std::array<double, 4> g{};
            for (int i = 0; i < 4; ++i) {
                g[i] = S[i] * (c[i] - p.a * m_M[i * 4 + 2] - p.b * m_M[i * 4 + 3]);
                for (int j = 0; j < 4; ++j) N[i * 4 + j] = S[i] * m_M[i * 4 + j] * S[j];
            }
            m_normal = N;
            std::array<double, 4> step{};
            if (!solve<4>(N, g, step)) return Settled::Failed;
            const double sx = std::clamp(-step[0], -0.5, 0.5), sy = std::clamp(-step[1], -0.5, 0.5);
            p.dx += sx;
            p.dy += sy;
            p.a -= step[2];
            p.b -= step[3];
            if (std::fabs(p.dx) > m_rq.maxShift || std::fabs(p.dy) > m_rq.maxShift || !(p.a > 0))
                return Settled::Failed;
            if (std::fabs(sx) < tolerance && std::fabs(sy) < tolerance) return Settled::Yes;
        }
        return Settled::NotYet;
    }

    // The residuals' and the picture's sums of squares at p, in double precision: the noise is
    // a small difference of large sums.
    void residualSums(const Params& p) {
        double rss = 0, sum = 0, sumSq = 0;
        for (int ch = 0; ch < 3; ++ch) {
            const float* F = m_tmpl.value[ch].data();
            const float* G = m_pic.value[ch].data();
            for (int k : m_cells) {
                const double g = G[k], r = g - p.a * F[k] - p.b;
                rss += r * r;
                sum += g;
                sumSq += g * g;
            }
        }
        m_rss = rss;
        m_tss = sumSq - sum * sum / m_n;
    }

    // The sums of the template's u times the picture's field in one sweep: four lanes per
    // column, each column added in double.
    void pictureSums(int ch, std::array<double, 4>& c) const {
        const Box& b = m_box;
        const float* G = m_pic.value[ch].data();
        const auto& u = m_u[ch];
        for (int i = 0; i < b.w; ++i) {
            const std::size_t o = static_cast<std::size_t>(i) * b.stride;
            Quad a0 = {0, 0, 0, 0}, a1 = a0, a2 = a0, a3 = a0;
            for (int j = 0; j < b.stride; j += 4) {
                const Quad g = loadQuad(G + o + j);
                a0 += loadQuad(u[0].data() + o + j) * g;
                a1 += loadQuad(u[1].data() + o + j) * g;
                a2 += loadQuad(u[2].data() + o + j) * g;
                a3 += loadQuad(u[3].data() + o + j) * g;
            }
            auto total = [](Quad q) { return static_cast<double>(q[0]) + q[1] + q[2] + q[3]; };
            c[0] += total(a0);
            c[1] += total(a1);
            c[2] += total(a2);
            c[3] += total(a3);
        }
    }

    // The pre-blur makes neighbouring residuals alike: the noise part is the sandwich
    // N⁻¹ (Kᵀ K) N⁻¹ σ², K the Jacobian seen through the pre-blur once more (the fields in
    // m_M now), σ² the raw noise variance from the residuals and the pre-blur's sum of squares.
    void noiseUncertainty(double sp, const Mat4& normal, double rss, double a, FitResult& res) const {
        const double S[4] = {a, a, -1, -1};
        Mat4 B{};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) B[i * 4 + j] = S[i] * m_M[i * 4 + j] * S[j];
        // The filter's sum of squares: (Σ g²)² for the Gaussian, and for a difference of two
        // Gaussians (Σ g²)² − 2 (Σ g g')² + (Σ g'²)².
        const Kernel g = gaussKernel(sp, 0, Kind::Value);
        double gg = 0;
        for (double w : g.w) gg += w * w;
        double h2 = gg * gg;
        if (m_rq.highPass > 0) {
            const Kernel wide = gaussKernel(sp + m_rq.highPass, 0, Kind::Value);
            double ww = 0, gw = 0;
            for (std::size_t k = 0; k < wide.w.size(); ++k) {
                ww += wide.w[k] * wide.w[k];
                const int m = wide.first + static_cast<int>(k) - g.first;
                if (m >= 0 && m < static_cast<int>(g.w.size())) gw += wide.w[k] * g.w[static_cast<std::size_t>(m)];
            }
            h2 = gg * gg - 2 * gw * gw + ww * ww;
        }
        const double sigma2 = rss / std::max(1.0, m_n - 5) / h2;
        Mat4 inv{};
        if (!invert<4>(normal, inv)) {
            res.uxNoise = res.uyNoise = 1.0;
            return;
        }
        Mat4 t{};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int m = 0; m < 4; ++m) t[i * 4 + j] += inv[i * 4 + m] * B[m * 4 + j];
        double cxx = 0, cyy = 0;
        for (int m = 0; m < 4; ++m) {
            cxx += t[0 * 4 + m] * inv[m * 4 + 0];
            cyy += t[1 * 4 + m] * inv[m * 4 + 1];
        }
        res.uxNoise = std::sqrt(std::max(0.0, cxx * sigma2));
        res.uyNoise = std::sqrt(std::max(0.0, cyy * sigma2));
    }

    const FitRequest& m_rq;
    Box m_box;
    std::vector<int> m_cells;
    std::vector<float> m_mask, m_lap;
    Tile m_tmplTile, m_picTile;
    Convolver m_conv;
    Fields m_tmpl, m_pic, m_wide;
    std::array<std::array<std::vector<float>, 4>, 3> m_u;
    Mat4 m_M{}, m_normal{};
    double m_rss = 0, m_tss = 0, m_n = 0;
};

}  // namespace

FitResult fitTemplate(const FitRequest& request) { return Fit(request).run(); }

bool templateOnWhite(const PlaneView& tmpl) {
    const int W = tmpl.width, H = tmpl.height;
    if (W < 3 || H < 3) return false;
    std::int64_t border = 0, white = 0;
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < H; ++y) {
            if (x != 0 && y != 0 && x != W - 1 && y != H - 1) continue;
            ++border;
            if (tmpl.sum(tmpl.index(x, y)) >= kWhiteSum) ++white;
        }
    return 4 * white >= 3 * border;
}

}  // namespace zeprin::internal
