#include "engine/PreciseFit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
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
// The least share of its own step that the blur fit's step may be found to make good.
constexpr double kMinBlurGain = 0.1;
// Where the surface follows the offset, an offset step that is between these shares of the
// last one (each axis on its own) is taken as the whole geometric series it begins.
constexpr double kMinShiftRatio = 0.2, kMaxShiftRatio = 0.7;
constexpr int kMinSamples = 16;
// A mark on white found on a surface that its ink hides: the fit is run again this many times
// at most, each time with the template's white filled by the picture's surface where the fit
// last put it, until the offset moves less than kSurroundTolerance.
constexpr int kSurroundRounds = 4;
constexpr double kSurroundTolerance = 2e-3;
constexpr double kPlainSurround = 0.995;
constexpr double kHopeless = 0.2;
constexpr double kAbsent = 0.5;
constexpr double kRoundingVariance = 1.0 / 12;
// Sweeps of the relaxation that carries the surface in under the mark: from the first start,
// and from the surface at the fit's last offset; and its over-relaxation factor.
constexpr int kFirstRelaxSweeps = 120;
constexpr int kRelaxSweeps = 25;
constexpr float kOverRelax = 1.8f;
constexpr int kFirstBendSweeps = 60;
constexpr int kBendSweeps = 10;
// Relative blur (variance, px²) below which the ink's spill beyond the mark's edge pixels is
// left out.
constexpr double kMinSpill = 0.05;
// Van Cittert steps that take the relative blur back out of the surface read from the picture
// where the model needs it as the template sees it (under the cover and in the ink's spill).
constexpr int kSharpenSteps = 4;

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

// out[k] += f × in[k] for k < n, two lanes at a time (each lane's sums in the same order as
// one at a time).
using Pair = double __attribute__((vector_size(16)));
inline __attribute__((always_inline)) void addScaled(double* out, const double* in, double f, int n) {
    const Pair fp = {f, f};
    int k = 0;
    for (; k + 2 <= n; k += 2) {
        Pair o, v;
        std::memcpy(&o, out + k, sizeof o);
        std::memcpy(&v, in + k, sizeof v);
        o += fp * v;
        std::memcpy(out + k, &o, sizeof o);
    }
    for (; k < n; ++k) out[k] += f * in[k];
}

// out[k] += f × (x[k] + y[k]) for k < n, two lanes at a time.
inline __attribute__((always_inline)) void addPairScaled(double* out, const double* x, const double* y, double f, int n) {
    const Pair fp = {f, f};
    int k = 0;
    for (; k + 2 <= n; k += 2) {
        Pair o, a, b;
        std::memcpy(&o, out + k, sizeof o);
        std::memcpy(&a, x + k, sizeof a);
        std::memcpy(&b, y + k, sizeof b);
        o += fp * (a + b);
        std::memcpy(out + k, &o, sizeof o);
    }
    for (; k < n; ++k) out[k] += f * (x[k] + y[k]);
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

    // Each buffer with its counterpart in another convolver.
    template <class F>
    void eachBuffer(Convolver& o, F& f) {
        f(m_tmp, o.m_tmp);
        f(m_w, o.m_w);
        f(m_in, o.m_in);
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

// Each buffer of one tile, set of fields or array of vectors with its counterpart in another.
template <class T, std::size_t N, class F>
void eachBuffer(std::array<std::vector<T>, N>& a, std::array<std::vector<T>, N>& b, F& f) {
    for (std::size_t k = 0; k < N; ++k) f(a[k], b[k]);
}
template <class F>
void eachBuffer(Tile& a, Tile& b, F& f) {
    eachBuffer(a.c, b.c, f);
}
template <class F>
void eachBuffer(Fields& a, Fields& b, F& f) {
    eachBuffer(a.value, b.value, f);
    eachBuffer(a.dx, b.dx, f);
    eachBuffer(a.dy, b.dy, f);
}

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

// Sum of a[k] × b[k] for k < n, in four partial sums (four chains of additions side by side).
inline __attribute__((always_inline)) double dotRows(const double* a, const double* b, int n) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        s0 += a[k] * b[k];
        s1 += a[k + 1] * b[k + 1];
        s2 += a[k + 2] * b[k + 2];
        s3 += a[k + 3] * b[k + 3];
    }
    for (; k < n; ++k) s0 += a[k] * b[k];
    return (s0 + s1) + (s2 + s3);
}

// The products of column q of F (np + 1 columns of n rows, one after another) with columns
// 0 .. q into row q of a (np × np, row-major, lower triangle), and with the last column into
// y[q]: a least-squares system FᵀF, Fᵀy. Each column is read once for four of its products.
void gram(const double* f, int np, std::size_t n, std::vector<double>& a, std::vector<double>& y) {
    auto col = [&](int q) { return f + static_cast<std::size_t>(q) * n; };
    for (int q = 0; q < np; ++q) {
        const double* x = col(q);
        double* row = &a[static_cast<std::size_t>(q) * np];
        int s = 0;
        for (; s + 3 <= q; s += 4) {
            const double *c0 = col(s), *c1 = col(s + 1), *c2 = col(s + 2), *c3 = col(s + 3);
            Pair p0 = {0, 0}, p1 = {0, 0}, p2 = {0, 0}, p3 = {0, 0};
            std::size_t k = 0;
            for (; k + 2 <= n; k += 2) {
                Pair v, w0, w1, w2, w3;
                std::memcpy(&v, x + k, sizeof v);
                std::memcpy(&w0, c0 + k, sizeof v);
                std::memcpy(&w1, c1 + k, sizeof v);
                std::memcpy(&w2, c2 + k, sizeof v);
                std::memcpy(&w3, c3 + k, sizeof v);
                p0 += v * w0;
                p1 += v * w1;
                p2 += v * w2;
                p3 += v * w3;
            }
            double d[4] = {p0[0] + p0[1], p1[0] + p1[1], p2[0] + p2[1], p3[0] + p3[1]};
            for (; k < n; ++k) {
                d[0] += x[k] * c0[k];
                d[1] += x[k] * c1[k];
                d[2] += x[k] * c2[k];
                d[3] += x[k] * c3[k];
            }
            for (int m = 0; m < 4; ++m) row[s + m] = d[m];
        }
        for (; s <= q; ++s) row[s] = dotRows(x, col(s), static_cast<int>(n));
        y[static_cast<std::size_t>(q)] = dotRows(x, col(np), static_cast<int>(n));
    }
}

// Cholesky factor of the symmetric positive definite n × n matrix a (row-major, lower
// triangle used), in place; false when it is not positive definite. first[i] is where row i's
// nonzero entries begin: the factor's rows begin there too, and nothing before is touched.
bool cholesky(std::vector<double>& a, int n, std::vector<int>& first) {
    first.assign(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        const double* ri = &a[static_cast<std::size_t>(i) * n];
        int k = 0;
        while (k < i && ri[k] == 0) ++k;
        first[static_cast<std::size_t>(i)] = k;
    }
    for (int j = 0; j < n; ++j) {
        double* rj = &a[static_cast<std::size_t>(j) * n];
        const int fj = first[static_cast<std::size_t>(j)];
        double d = rj[j] - dotRows(rj + fj, rj + fj, j - fj);
        if (!(d > 0)) return false;
        d = std::sqrt(d);
        rj[j] = d;
        for (int i = j + 1; i < n; ++i) {
            const int fi = first[static_cast<std::size_t>(i)];
            if (fi > j) continue;
            double* ri = &a[static_cast<std::size_t>(i) * n];
            const int m = std::max(fi, fj);
            ri[j] = (ri[j] - dotRows(ri + m, rj + m, j - m)) / d;
        }
    }
    return true;
}

// Solves L Lᵀ x = b with the factor of cholesky(), in place.
void choleskySolve(const std::vector<double>& l, int n, std::vector<double>& x) {
    for (int i = 0; i < n; ++i) {
        const double* ri = &l[static_cast<std::size_t>(i) * n];
        double s = x[static_cast<std::size_t>(i)];
        for (int k = 0; k < i; ++k) s -= ri[k] * x[static_cast<std::size_t>(k)];
        x[static_cast<std::size_t>(i)] = s / ri[i];
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = x[static_cast<std::size_t>(i)];
        for (int k = i + 1; k < n; ++k) s -= l[static_cast<std::size_t>(k) * n + i] * x[static_cast<std::size_t>(k)];
        x[static_cast<std::size_t>(i)] = s / l[static_cast<std::size_t>(i) * n + i];
    }
}

// The same for three right-hand sides at once, x holding them side by side with a fourth
// lane unused (x[4 i + c]): the factor is read row by row from where its rows begin, once
// each way.
void choleskySolve3(const std::vector<double>& l, const std::vector<int>& first, int n, std::vector<double>& x) {
    using Lanes = double __attribute__((vector_size(16)));
    auto load = [&](std::size_t k, Lanes& lo, Lanes& hi) {
        std::memcpy(&lo, &x[4 * k], sizeof lo);
        std::memcpy(&hi, &x[4 * k + 2], sizeof hi);
    };
    auto store = [&](std::size_t k, const Lanes& lo, const Lanes& hi) {
        std::memcpy(&x[4 * k], &lo, sizeof lo);
        std::memcpy(&x[4 * k + 2], &hi, sizeof hi);
    };
    for (int i = 0; i < n; ++i) {
        const double* ri = &l[static_cast<std::size_t>(i) * n];
        Lanes s0, s1;
        load(static_cast<std::size_t>(i), s0, s1);
        for (int k = first[static_cast<std::size_t>(i)]; k < i; ++k) {
            Lanes x0, x1;
            load(static_cast<std::size_t>(k), x0, x1);
            const Lanes r = {ri[k], ri[k]};
            s0 -= r * x0;
            s1 -= r * x1;
        }
        const Lanes d = {ri[i], ri[i]};
        store(static_cast<std::size_t>(i), s0 / d, s1 / d);
    }
    for (int i = n - 1; i >= 0; --i) {
        const double* ri = &l[static_cast<std::size_t>(i) * n];
        Lanes xi0, xi1;
        load(static_cast<std::size_t>(i), xi0, xi1);
        const Lanes d = {ri[i], ri[i]};
        xi0 /= d;
        xi1 /= d;
        store(static_cast<std::size_t>(i), xi0, xi1);
        for (int k = first[static_cast<std::size_t>(i)]; k < i; ++k) {
            Lanes x0, x1;
            load(static_cast<std::size_t>(k), x0, x1);
            const Lanes r = {ri[k], ri[k]};
            x0 -= r * xi0;
            x1 -= r * xi1;
            store(static_cast<std::size_t>(k), x0, x1);
        }
    }
}

// The surface under a mark predicted from the surface around it by its own statistics: a
// symmetric interpolation filter F (1 at the centre, minus the weights of the neighbours
// within its reach) learnt by least squares from the known surface, the three colours
// together (a texture's colours share its frequencies); then the unknown pixels are those that
// make F's output over every window touching them as small as it can be (the most likely
// surface of a Gaussian field that F whitens), with a faint pull towards a prior fill where
// F says nothing.
class SurfacePredictor {
public:
    // The filter reaches as far as this, or as far as the known surface has windows enough
    // for (four per weight): a wider filter carries more of a texture's structure across the
    // mark. Below the least reach, the surface is left to the relaxation.
    static constexpr int kMaxReach = 7, kMinReach = 4;

    // Learns F and factors the system for the tile (w × h, column by column) with the given
    // known pixels (state 1); false when the surface fixes no filter or there are too many
    // unknowns.
    bool build(int w, int h, const std::vector<std::uint8_t>& state, const std::array<std::vector<float>, 3>& surface) {
        m_ready = false;
        m_w = w;
        m_h = h;
        m_state = state;
        const std::size_t n = static_cast<std::size_t>(w) * h;
        auto known = [&](int i, int j) {
            return i >= 0 && j >= 0 && i < w && j < h && state[static_cast<std::size_t>(i) * h + j] == 1;
        };
        // Per colour mean of the known surface.
        for (int ch = 0; ch < 3; ++ch) {
            double s = 0, c = 0;
            for (std::size_t k = 0; k < n; ++k)
                if (state[k] == 1) {
                    s += surface[ch][k];
                    ++c;
                }
            if (c == 0) return false;
            m_mean[ch] = s / c;
        }
        // Unknown pixels up to each place (summed over the rectangle from the tile's corner),
        // for the windows that hold none.
        std::vector<int> unknownUpTo(static_cast<std::size_t>(w + 1) * (h + 1), 0);
        for (int i = 0; i < w; ++i)
            for (int j = 0; j < h; ++j)
                unknownUpTo[static_cast<std::size_t>(i + 1) * (h + 1) + (j + 1)] =
                    (known(i, j) ? 0 : 1) + unknownUpTo[static_cast<std::size_t>(i) * (h + 1) + (j + 1)] +
                    unknownUpTo[static_cast<std::size_t>(i + 1) * (h + 1) + j] - unknownUpTo[static_cast<std::size_t>(i) * (h + 1) + j];
        auto upTo = [&](int i, int j) { return unknownUpTo[static_cast<std::size_t>(i) * (h + 1) + j]; };
        // Every other window each way: neighbouring windows share most of their pixels, and a
        // quarter of them fixes the filter as well at a quarter of the cost.
        std::vector<std::pair<int, int>> windows;
        auto fullyKnown = [&](int rr) {
            windows.clear();
            for (int i = rr; i + rr < w; i += 2)
                for (int j = rr; j + rr < h; j += 2)
                    if (upTo(i + rr + 1, j + rr + 1) - upTo(i - rr, j + rr + 1) - upTo(i + rr + 1, j - rr) + upTo(i - rr, j - rr) == 0)
                        windows.push_back({i, j});
        };
        auto weights = [](int rr) { return ((2 * rr + 1) * (2 * rr + 1) - 1) / 2; };
        int r = kMaxReach;
        for (fullyKnown(r); r > kMinReach && static_cast<long>(windows.size()) < 4 * weights(r);) fullyKnown(--r);
        m_r = r;
        const int side = 2 * r + 1;
        // Half the neighbours: each weight serves a pair of opposite offsets.
        m_pairs.clear();
        for (int di = 0; di <= r; ++di)
            for (int dj = -r; dj <= r; ++dj)
                if (di > 0 || dj > 0) m_pairs.push_back({di, dj});
        const int np = static_cast<int>(m_pairs.size());
        const long samples = static_cast<long>(windows.size());
        if (samples < 4 * np) return false;
        // The least-squares system from the windows' rows (each colour's a row of its own), a
        // column per weight: A = FᵀF and b = Fᵀy, each entry a dot product down two columns.
        const std::size_t rows = 3 * windows.size();
        m_columns.resize(static_cast<std::size_t>(np + 1) * rows);
        for (int ch = 0; ch < 3; ++ch) {
            const float* sf = surface[ch].data();
            const double mean = m_mean[ch];
            for (int q = 0; q <= np; ++q) {
                double* col = &m_columns[static_cast<std::size_t>(q) * rows + static_cast<std::size_t>(ch) * windows.size()];
                if (q == np) {
                    for (std::size_t k = 0; k < windows.size(); ++k)
                        col[k] = sf[static_cast<std::size_t>(windows[k].first) * h + windows[k].second] - mean;
                    continue;
                }
                const std::ptrdiff_t off = static_cast<std::ptrdiff_t>(m_pairs[q].di) * h + m_pairs[q].dj;
                for (std::size_t k = 0; k < windows.size(); ++k) {
                    const std::ptrdiff_t c = static_cast<std::ptrdiff_t>(windows[k].first) * h + windows[k].second;
                    col[k] = (sf[c + off] - mean) + (sf[c - off] - mean);
                }
            }
        }
        std::vector<double> A(static_cast<std::size_t>(np) * np, 0.0), b(static_cast<std::size_t>(np), 0.0);
        gram(m_columns.data(), np, rows, A, b);
        double trace = 0;
        for (int q = 0; q < np; ++q) trace += A[static_cast<std::size_t>(q) * np + q];
        // Each pair's sum carries twice the floor's variance in each of the three colours.
        for (int q = 0; q < np; ++q) {
            A[static_cast<std::size_t>(q) * np + q] += kRidge * trace / np + 1e-12 + 2 * kNoiseFloor * 3 * samples;
            for (int s = 0; s < q; ++s) A[static_cast<std::size_t>(s) * np + q] = A[static_cast<std::size_t>(q) * np + s];
        }
        std::vector<int> first;
        if (!cholesky(A, np, first)) return false;
        choleskySolve(A, np, b);
        m_filter.assign(static_cast<std::size_t>(side) * side, 0.0);
        m_filter[static_cast<std::size_t>(r) * side + r] = 1;
        for (int q = 0; q < np; ++q) {
            const double wq = b[static_cast<std::size_t>(q)];
            m_filter[static_cast<std::size_t>(r + m_pairs[q].di) * side + (r + m_pairs[q].dj)] = -wq;
            m_filter[static_cast<std::size_t>(r - m_pairs[q].di) * side + (r - m_pairs[q].dj)] = -wq;
        }
        // The unknowns and the windows that touch them.
        m_slot.assign(n, -1);
        m_unknown.clear();
        for (std::size_t k = 0; k < n; ++k)
            if (state[k] != 1) {
                m_slot[k] = static_cast<int>(m_unknown.size());
                m_unknown.push_back(k);
            }
        const int nu = static_cast<int>(m_unknown.size());
        if (nu == 0 || nu > kMaxUnknowns) return false;
        // The windows that touch them, within the rectangle of the unknowns widened by the
        // reach (m_rowMask), and the known surface they read within twice the reach.
        m_u0 = {w, h};
        m_u1 = {-1, -1};
        for (std::size_t u : m_unknown) {
            const int i = static_cast<int>(u / h), j = static_cast<int>(u % h);
            m_u0 = {std::min(m_u0[0], i), std::min(m_u0[1], j)};
            m_u1 = {std::max(m_u1[0], i), std::max(m_u1[1], j)};
        }
        const int rw = m_u1[0] - m_u0[0] + 1 + 2 * r, rh = m_u1[1] - m_u0[1] + 1 + 2 * r;
        // Each pair's weight and its offset in predict()'s field of the known surface (columns
        // of rh + 2r).
        m_pairOffset.resize(m_pairs.size());
        m_pairWeight.resize(m_pairs.size());
        for (std::size_t q = 0; q < m_pairs.size(); ++q) {
            m_pairOffset[q] = static_cast<std::ptrdiff_t>(m_pairs[q].di) * (rh + 2 * r) + m_pairs[q].dj;
            m_pairWeight[q] = m_filter[static_cast<std::size_t>(r + m_pairs[q].di) * side + (r + m_pairs[q].dj)];
        }
        m_rowMask.assign(static_cast<std::size_t>(rw) * rh, 0.0);
        for (std::size_t u : m_unknown) {
            const int i = static_cast<int>(u / h), j = static_cast<int>(u % h);
            for (int di = -r; di <= r; ++di)
                for (int dj = -r; dj <= r; ++dj) {
                    const int a = i + di, c = j + dj;
                    if (a - r < 0 || c - r < 0 || a + r >= w || c + r >= h) continue;
                    m_rowMask[static_cast<std::size_t>(a - m_u0[0] + r) * rh + (c - m_u0[1] + r)] = 1;
                }
        }
        m_chol.assign(static_cast<std::size_t>(nu) * nu, 0.0);
        double ff = 0;
        for (double v : m_filter) ff += v * v;
        if (m_u0[0] - 2 * r >= 0 && m_u0[1] - 2 * r >= 0 && m_u1[0] + 2 * r < w && m_u1[1] + 2 * r < h) {
            // Every window within the reach of an unknown lies in the tile: the entry of two
            // unknowns is F's autocorrelation at their distance.
            const int as = 4 * r + 1;
            std::vector<double> auto_(static_cast<std::size_t>(as) * as, 0.0);
            for (int a = -2 * r; a <= 2 * r; ++a)
                for (int c = -2 * r; c <= 2 * r; ++c) {
                    double v = 0;
                    for (int di = std::max(-r, -r - a); di <= std::min(r, r - a); ++di)
                        for (int dj = std::max(-r, -r - c); dj <= std::min(r, r - c); ++dj)
                            v += m_filter[static_cast<std::size_t>(di + r) * side + (dj + r)] *
                                 m_filter[static_cast<std::size_t>(di + a + r) * side + (dj + c + r)];
                    auto_[static_cast<std::size_t>(a + 2 * r) * as + (c + 2 * r)] = v;
                }
            for (int s = 0; s < nu; ++s) {
                const std::size_t u = m_unknown[static_cast<std::size_t>(s)];
                const int i = static_cast<int>(u / h), j = static_cast<int>(u % h);
                for (int a = -2 * r; a <= 2 * r; ++a)
                    for (int c = -2 * r; c <= 2 * r; ++c) {
                        const int t = m_slot[static_cast<std::size_t>(i + a) * h + (j + c)];
                        if (t >= 0 && t <= s)
                            m_chol[static_cast<std::size_t>(s) * nu + t] = auto_[static_cast<std::size_t>(a + 2 * r) * as + (c + 2 * r)];
                    }
            }
        } else {
            std::vector<std::pair<int, double>> entries;
            for (int a = 0; a < rw; ++a)
                for (int c = 0; c < rh; ++c) {
                    if (m_rowMask[static_cast<std::size_t>(a) * rh + c] == 0) continue;
                    const int i = m_u0[0] - r + a, j = m_u0[1] - r + c;
                    entries.clear();
                    for (int di = -r; di <= r; ++di)
                        for (int dj = -r; dj <= r; ++dj) {
                            const int s = m_slot[static_cast<std::size_t>(i + di) * h + (j + dj)];
                            if (s >= 0) entries.push_back({s, m_filter[static_cast<std::size_t>(di + r) * side + (dj + r)]});
                        }
                    for (const auto& [s, fs] : entries)
                        for (const auto& [t, ft] : entries)
                            if (t <= s) m_chol[static_cast<std::size_t>(s) * nu + t] += fs * ft;
                }
        }
        m_pull = kPull * ff;
        for (int s = 0; s < nu; ++s) m_chol[static_cast<std::size_t>(s) * nu + s] += m_pull;
        if (!cholesky(m_chol, nu, m_first)) return false;
        m_ready = true;
        return true;
    }

    bool ready() const { return m_ready; }
    // Whether the predictor stands for these known pixels (state 1; the rest is unknown, however
    // it was set).
    bool builtFor(int w, int h, const std::vector<std::uint8_t>& state) const {
        if (!m_ready || w != m_w || h != m_h || state.size() != m_state.size()) return false;
        for (std::size_t k = 0; k < state.size(); ++k)
            if ((state[k] == 1) != (m_state[k] == 1)) return false;
        return true;
    }

    // Replaces the unknown pixels of the surface (holding a prior fill) by the prediction: the
    // right-hand side is F over the known surface at each window (the unknowns left out),
    // F once more back onto the unknowns.
    void predict(std::array<std::vector<float>, 3>& surface) {
        const int r = m_r, side = 2 * r + 1, w = m_w, h = m_h;
        const int nu = static_cast<int>(m_unknown.size());
        const int rw = m_u1[0] - m_u0[0] + 1 + 2 * r, rh = m_u1[1] - m_u0[1] + 1 + 2 * r;
        const int kw = rw + 2 * r, kh = rh + 2 * r;
        m_rhs.assign(4 * static_cast<std::size_t>(nu), 0.0);
        m_knownField.resize(static_cast<std::size_t>(kw) * kh);
        m_windowField.resize(static_cast<std::size_t>(rw) * rh);
        for (int ch = 0; ch < 3; ++ch) {
            const double mean = m_mean[ch];
            for (int a = 0; a < kw; ++a)
                for (int c = 0; c < kh; ++c) {
                    const int i = m_u0[0] - 2 * r + a, j = m_u0[1] - 2 * r + c;
                    double v = 0;
                    if (i >= 0 && j >= 0 && i < w && j < h) {
                        const std::size_t q = static_cast<std::size_t>(i) * h + j;
                        if (m_slot[q] < 0) v = surface[ch][q] - mean;
                    }
                    m_knownField[static_cast<std::size_t>(a) * kh + c] = v;
                }
            std::fill(m_windowField.begin(), m_windowField.end(), 0.0);
            const double centre = m_filter[static_cast<std::size_t>(r) * side + r];
            auto load = [](const double* d) {
                Pair v;
                std::memcpy(&v, d, sizeof v);
                return v;
            };
            for (int a = 0; a < rw; ++a) {
                double* out = &m_windowField[static_cast<std::size_t>(a) * rh];
                const double* mid = &m_knownField[static_cast<std::size_t>(a + r) * kh + r];
                // F is symmetric: the centre, then each pair of opposite neighbours together;
                // eight outputs at a time stay in registers over all the pairs.
                const Pair cp = {centre, centre};
                int c = 0;
                for (; c + 8 <= rh; c += 8) {
                    Pair o0 = cp * load(mid + c), o1 = cp * load(mid + c + 2), o2 = cp * load(mid + c + 4),
                         o3 = cp * load(mid + c + 6);
                    for (std::size_t q = 0; q < m_pairs.size(); ++q) {
                        const double* x = mid + m_pairOffset[q] + c;
                        const double* y = mid - m_pairOffset[q] + c;
                        const Pair f = {m_pairWeight[q], m_pairWeight[q]};
                        o0 += f * (load(x) + load(y));
                        o1 += f * (load(x + 2) + load(y + 2));
                        o2 += f * (load(x + 4) + load(y + 4));
                        o3 += f * (load(x + 6) + load(y + 6));
                    }
                    std::memcpy(out + c, &o0, sizeof o0);
                    std::memcpy(out + c + 2, &o1, sizeof o1);
                    std::memcpy(out + c + 4, &o2, sizeof o2);
                    std::memcpy(out + c + 6, &o3, sizeof o3);
                }
                if (c == rh) continue;
                addScaled(out + c, mid + c, centre, rh - c);
                for (std::size_t q = 0; q < m_pairs.size(); ++q)
                    addPairScaled(out + c, mid + m_pairOffset[q] + c, mid - m_pairOffset[q] + c, m_pairWeight[q], rh - c);
            }
            for (std::size_t k = 0; k < m_windowField.size(); ++k) m_windowField[k] *= m_rowMask[k];
            for (int s = 0; s < nu; ++s) {
                const std::size_t u = m_unknown[static_cast<std::size_t>(s)];
                const int a = static_cast<int>(u / h) - m_u0[0], c = static_cast<int>(u % h) - m_u0[1];
                double back = 0;
                for (int di = 0; di < side; ++di) {
                    const double* in = &m_windowField[static_cast<std::size_t>(a + di) * rh + c];
                    const double* f = &m_filter[static_cast<std::size_t>(di) * side];
                    back += dotRows(f, in, side);
                }
                m_rhs[4 * static_cast<std::size_t>(s) + ch] = m_pull * (surface[ch][u] - mean) - back;
            }
        }
        choleskySolve3(m_chol, m_first, nu, m_rhs);
        for (int ch = 0; ch < 3; ++ch)
            for (int s = 0; s < nu; ++s)
                surface[ch][m_unknown[static_cast<std::size_t>(s)]] =
                    static_cast<float>(m_rhs[4 * static_cast<std::size_t>(s) + ch] + m_mean[ch]);
    }

    // Each buffer with its counterpart in another predictor.
    template <class F>
    void eachBuffer(SurfacePredictor& o, F& f) {
        f(m_state, o.m_state);
        f(m_pairs, o.m_pairs);
        f(m_filter, o.m_filter);
        f(m_chol, o.m_chol);
        f(m_rhs, o.m_rhs);
        f(m_columns, o.m_columns);
        f(m_pairWeight, o.m_pairWeight);
        f(m_pairOffset, o.m_pairOffset);
        f(m_slot, o.m_slot);
        f(m_first, o.m_first);
        f(m_unknown, o.m_unknown);
        f(m_rowMask, o.m_rowMask);
        f(m_knownField, o.m_knownField);
        f(m_windowField, o.m_windowField);
    }

private:
    static constexpr double kRidge = 1e-4;
    // The surface read beside the mark carries the picture's noise and what is left of the
    // ink's spill: the filter is learnt as if every value had at least this variance (five grey
    // levels), which keeps it from leaning on detail finer than the surface shows for sure.
    static constexpr double kNoiseFloor = 25;
    static constexpr double kPull = 1e-4;
    static constexpr int kMaxUnknowns = 1600;
    struct Offset {
        int di, dj;
    };
    bool m_ready = false;
    int m_w = 0, m_h = 0;
    std::vector<std::uint8_t> m_state;
    std::vector<Offset> m_pairs;
    std::array<double, 3> m_mean{};
    int m_r = 0;
    std::vector<double> m_filter, m_chol, m_rhs, m_columns, m_pairWeight;
    std::vector<std::ptrdiff_t> m_pairOffset;
    std::vector<int> m_slot, m_first;
    std::vector<std::size_t> m_unknown;
    // The rectangle of the unknowns (first and last column and row), the windows touching
    // them over it widened by the reach, and the fields of predict() over it.
    std::array<int, 2> m_u0{}, m_u1{};
    std::vector<double> m_rowMask, m_knownField, m_windowField;
    double m_pull = 0;
};


// The state of a fit: offset, gain, grey offset and relative blur (variance; positive where
// the picture is the blurrier).
struct Params {
    double dx = 0, dy = 0, a = 1, b = 0, s = 0;
};

// What a thread's fits keep of their buffers from one to the next, in all (as capacity): above
// it the rest goes back to the system.
constexpr std::size_t kKeptBytes = std::size_t{256} << 20;

class Fit {
public:
    explicit Fit(const FitRequest& rq) : m_rq(rq) {}

    // The buffers that `kept` holds from the last fit, each emptied as a new fit's are: a
    // resize or assign fills it as it would a new one, in the memory already there.
    void takeBuffers(Fit& kept) {
        auto take = [](auto& mine, auto& old) {
            mine.swap(old);
            mine.clear();
        };
        eachBuffer(kept, take);
    }
    // This fit's buffers into `kept` (whose own were taken), as long as they come to no more
    // than kKeptBytes.
    void keepBuffers(Fit& kept) {
        std::size_t bytes = 0;
        auto keep = [&bytes](auto& mine, auto& old) {
            const std::size_t size = mine.capacity() * sizeof(mine[0]);
            if (size > kKeptBytes - bytes) return;
            bytes += size;
            mine.swap(old);
        };
        eachBuffer(kept, keep);
    }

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
            templateFields(sp, 0, true);
            filtered(m_picTile, m_box, pictureVariance(sp, 0), 0, 0, false, m_pic);
            if (!initialGain(p)) return res;
            prepareShift();
        }
        int shiftIterations = 0;
        // Where the model explains next to nothing once the blur is found, the mark is not
        // here: the fit stops before settling the offset on whatever the place shows.
        if (shiftFit(sp, kShiftIterations, kShiftTolerance, p, shiftIterations, m_rq.minExplained - kAbsent) !=
            Settled::Yes)
            return res;
        // A surround that the white of the template explains all but a trace of is white
        // (or plain) in the picture too: the first fit stands.
        residualSums(p);
        const double whiteExplained = m_tss > 0 ? 1 - m_rss / m_tss : 0;
        const bool plain = whiteExplained >= kPlainSurround;
        // Where even the white surround leaves the mark far from what the caller takes, the
        // mark is not here (a textured surround costs less than this).
        const bool absent = whiteExplained < m_rq.minExplained - kAbsent;
        if (m_rq.onWhite && m_rq.surround && !plain && !absent && prepareCover()) {
            for (int round = 0; round < kSurroundRounds; ++round) {
                const Params before = p;
                // The blur found against a white surround is no start where the surface is not
                // white: the first round starts from none.
                if (round == 0) p.s = 0;
                if (!countNearMark()) return res;
                fillSurface(p);
                setCompared(p);
                int more = 0;
                if (m_rq.fitBlur) {
                    if (!blurFit(sp, p, more)) return res;
                } else {
                    templateFields(sp, 0, true);
                    prepareShift();
                }
                iterations += more;
                if (shiftFit(sp, kShiftIterations, kShiftTolerance, p, more) != Settled::Yes) return res;
                iterations += more;
                if (std::fabs(p.dx - before.dx) < kSurroundTolerance && std::fabs(p.dy - before.dy) < kSurroundTolerance)
                    break;
                // Far below what the caller takes, the mark is not here: no more rounds.
                residualSums(p);
                if (m_tss > 0 && 1 - m_rss / m_tss < m_rq.minExplained - kHopeless) break;
            }
        }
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
        templateFields(2 * sp, p.s, true);
        prepareShift();
        noiseUncertainty(sp, normal, rss, p.a, res);
        if (m_rq.modelTerm) {
            // The surface was last filled a step below the tolerance before p: it stands for p,
            // as it does for the residuals above.
            if (m_filled) m_filledAt = p;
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
    // How much of each template tile pixel the mark covers (0 on white, 1 inside the mark; the
    // edge pixels of a drawn mark lie between, by how far they are from white towards the ink),
    // and the template tile as drawn, before any filling. False when there is no mark.
    bool prepareCover() {
        const Tile& t = m_tmplTile;
        const std::size_t n = static_cast<std::size_t>(t.w) * t.h;
        std::vector<float> sum(n);
        std::vector<float> dark;
        for (std::size_t k = 0; k < n; ++k) {
            sum[k] = t.c[0][k] + t.c[1][k] + t.c[2][k];
            if (sum[k] < kWhiteSum) dark.push_back(sum[k]);
        }
        if (dark.empty()) return false;
        // The ink: the darker tenth of the mark's pixels.
        const std::size_t q = dark.size() / 10;
        std::nth_element(dark.begin(), dark.begin() + static_cast<std::ptrdiff_t>(q), dark.end());
        const double ink = dark[q];
        if (!(ink < kWhiteSum - 30)) return false;
        m_cover.assign(n, 0.0f);
        auto nonWhite = [&](int i, int j) {
            return i >= 0 && j >= 0 && i < t.w && j < t.h && sum[static_cast<std::size_t>(i) * t.h + j] < kWhiteSum;
        };
        for (int i = 0; i < t.w; ++i)
            for (int j = 0; j < t.h; ++j) {
                const std::size_t k = static_cast<std::size_t>(i) * t.h + j;
                if (!nonWhite(i, j)) continue;
                bool edge = false;
                for (int di = -1; di <= 1 && !edge; ++di)
                    for (int dj = -1; dj <= 1; ++dj)
                        if (!nonWhite(i + di, j + dj)) edge = true;
                m_cover[k] = edge ? static_cast<float>(std::clamp((kWhiteSum - sum[k]) / (kWhiteSum - ink), 0.0, 1.0))
                                  : 1.0f;
            }
        m_coverPixels.clear();
        m_coverBox = {t.w, t.h, -1, -1};
        for (int i = 0; i < t.w; ++i)
            for (int j = 0; j < t.h; ++j) {
                const std::size_t k = static_cast<std::size_t>(i) * t.h + j;
                if (!(m_cover[k] > 0)) continue;
                m_coverPixels.push_back(k);
                m_coverBox.i0 = std::min(m_coverBox.i0, i);
                m_coverBox.j0 = std::min(m_coverBox.j0, j);
                m_coverBox.i1 = std::max(m_coverBox.i1, i);
                m_coverBox.j1 = std::max(m_coverBox.j1, j);
            }
        m_drawn = t.c;
        // The ink (the drawn value less its white share) times the cover, and the cover.
        for (Tile* part : {&m_inkTile, &m_coverTile}) {
            part->x0 = t.x0;
            part->y0 = t.y0;
            part->w = t.w;
            part->h = t.h;
            for (auto& c : part->c) c.assign(n + 4, 0.0f);
        }
        for (int ch = 0; ch < 3; ++ch)
            for (std::size_t k = 0; k < n; ++k) {
                const float c = m_cover[k];
                m_inkTile.c[ch][k] = c > 0 ? m_drawn[ch][k] - (1 - c) * 255.0f : 0.0f;
                m_coverTile.c[ch][k] = c;
            }
        return true;
    }

    // Chebyshev distance of each tile pixel from the mark, up to `limit`.
    std::vector<int> markDistance(int limit) const {
        const Tile& t = m_tmplTile;
        std::vector<int> d(static_cast<std::size_t>(t.w) * t.h, limit + 1);
        for (int i = 0; i < t.w; ++i)
            for (int j = 0; j < t.h; ++j) {
                if (!(m_cover[static_cast<std::size_t>(i) * t.h + j] > 0)) continue;
                for (int a = std::max(0, i - limit); a <= std::min(t.w - 1, i + limit); ++a)
                    for (int b = std::max(0, j - limit); b <= std::min(t.h - 1, j + limit); ++b) {
                        int& v = d[static_cast<std::size_t>(a) * t.h + b];
                        v = std::min(v, std::max(std::abs(a - i), std::abs(b - j)));
                    }
            }
        return d;
    }

    // The mark's edge pixels and their neighbours, where the picture holds both ink and
    // surface; beyond them the surface is read from the picture, less the ink that the blur
    // spills over (subtractSpill).
    static constexpr int kEdgeReach = 1;

    // The picture's surface, which the mark's ink hides, over the template tile at the fit's
    // offset p: where the picture shows only surface, the picture itself (resampled there by
    // cubic convolution); nearer the mark, where its ink spills over in the picture, and under
    // the mark, the surface carried in from around. Gives the surface tile and the surface
    // times the cover.
    void fillSurface(const Params& p) {
        m_filled = true;
        m_filledAt = p;
        const Tile& t = m_tmplTile;
        const Tile& pic = m_picTile;
        const std::size_t n = static_cast<std::size_t>(t.w) * t.h;
        for (Tile* part : {&m_surfaceTile, &m_coveredTile}) {
            part->x0 = t.x0;
            part->y0 = t.y0;
            part->w = t.w;
            part->h = t.h;
            for (auto& c : part->c) c.resize(n + 4, 0.0f);
        }
        auto& surface = m_surfaceTile.c;
        if (m_surfaceTile.w != t.w) m_surfaceStarted = false;
        std::vector<std::uint8_t>& state = m_state;  // 0 unknown, 1 known, 2 set
        state.assign(n, 0);
        auto cubic = [](double x, double w[4]) {
            // Catmull-Rom weights for the samples at floor(x) - 1 .. floor(x) + 2.
            const double f = x - std::floor(x);
            w[0] = ((-0.5 * f + 1.0) * f - 0.5) * f;
            w[1] = (1.5 * f - 2.5) * f * f + 1.0;
            w[2] = ((-1.5 * f + 2.0) * f + 0.5) * f;
            w[3] = (0.5 * f - 0.5) * f * f;
        };
        double wx[4], wy[4];
        cubic(p.dx, wx);
        cubic(p.dy, wy);
        const int fx = static_cast<int>(std::floor(p.dx)), fy = static_cast<int>(std::floor(p.dy));
        // Tile pixel (i, j) reads picture tile columns pc0 + i .. pc0 + i + 3 and rows
        // pr0 + j .. pr0 + j + 3; first along the rows for each column (each column serves
        // four tile columns), then across them.
        const int pc0 = t.x0 + fx - pic.x0 - 1, pr0 = t.y0 + fy - pic.y0 - 1;
        const int iLo = std::max(0, -pc0), iHi = std::min(t.w, pic.w - 3 - pc0);
        const int jLo = std::max(0, -pr0), jHi = std::min(t.h, pic.h - 3 - pr0);
        double count = 0;
        for (int i = iLo; i < iHi; ++i)
            for (int j = jLo; j < jHi; ++j) {
                const std::size_t k = static_cast<std::size_t>(i) * t.h + j;
                if (m_distance[k] <= m_reach) continue;
                state[k] = 1;
                ++count;
            }
        m_alongRows.resize(static_cast<std::size_t>(t.w + 3) * t.h);
        for (int ch = 0; ch < 3 && iLo < iHi; ++ch) {
            // Two rows at a time, each lane's sums in the same order as one at a time.
            const Pair wy0 = {wy[0], wy[0]}, wy1 = {wy[1], wy[1]}, wy2 = {wy[2], wy[2]}, wy3 = {wy[3], wy[3]};
            const Pair wx0 = {wx[0], wx[0]}, wx1 = {wx[1], wx[1]}, wx2 = {wx[2], wx[2]}, wx3 = {wx[3], wx[3]};
            auto pairAt = [](const float* f) { return Pair{f[0], f[1]}; };
            auto load = [](const double* d) {
                Pair v;
                std::memcpy(&v, d, sizeof v);
                return v;
            };
            for (int c = iLo; c < iHi + 3; ++c) {
                const float* col = &pic.c[ch][static_cast<std::size_t>(pc0 + c) * pic.h + pr0];
                double* out = &m_alongRows[static_cast<std::size_t>(c) * t.h];
                int j = jLo;
                for (; j + 2 <= jHi; j += 2) {
                    const Pair v = wy0 * pairAt(col + j) + wy1 * pairAt(col + j + 1) + wy2 * pairAt(col + j + 2) +
                                   wy3 * pairAt(col + j + 3);
                    std::memcpy(out + j, &v, sizeof v);
                }
                for (; j < jHi; ++j)
                    out[j] = wy[0] * col[j] + wy[1] * col[j + 1] + wy[2] * col[j + 2] + wy[3] * col[j + 3];
            }
            for (int i = iLo; i < iHi; ++i) {
                const double* in = &m_alongRows[static_cast<std::size_t>(i) * t.h];
                const std::size_t st = static_cast<std::size_t>(t.h);
                const std::uint8_t* known = &state[static_cast<std::size_t>(i) * t.h];
                float* dst = &surface[ch][static_cast<std::size_t>(i) * t.h];
                int j = jLo;
                for (; j + 2 <= jHi; j += 2) {
                    if (known[j] != 1 && known[j + 1] != 1) continue;
                    Pair v = {0, 0};
                    v += wx0 * load(in + j);
                    v += wx1 * load(in + st + j);
                    v += wx2 * load(in + 2 * st + j);
                    v += wx3 * load(in + 3 * st + j);
                    if (known[j] == 1) dst[j] = static_cast<float>(v[0]);
                    if (known[j + 1] == 1) dst[j + 1] = static_cast<float>(v[1]);
                }
                for (; j < jHi; ++j) {
                    if (known[j] != 1) continue;
                    double v = 0;
                    for (int a = 0; a < 4; ++a) v += wx[a] * in[static_cast<std::size_t>(a) * st + j];
                    dst[j] = static_cast<float>(v);
                }
            }
        }
        m_open.clear();
        for (std::size_t k = 0; k < n; ++k)
            if (state[k] != 1) m_open.push_back(k);
        const std::size_t st = static_cast<std::size_t>(t.h);
        auto neighbours = [&](std::size_t k, std::size_t nb[4]) {
            const int i = static_cast<int>(k / st), j = static_cast<int>(k % st);
            int m = 0;
            if (i > 0) nb[m++] = k - st;
            if (i + 1 < t.w) nb[m++] = k + st;
            if (j > 0) nb[m++] = k - 1;
            if (j + 1 < t.h) nb[m++] = k + 1;
            return m;
        };
        int sweeps = kRelaxSweeps;
        if (!m_surfaceStarted) {
            // The first start: ring by ring in from the known, the mean of the neighbours set.
            if (count == 0) return;
            for (bool more = true; more;) {
                m_peel.clear();
                for (std::size_t k : m_open) {
                    if (state[k] != 0) continue;
                    std::size_t nb[4];
                    const int m = neighbours(k, nb);
                    float v[3] = {};
                    int used = 0;
                    for (int a = 0; a < m; ++a) {
                        if (state[nb[a]] == 0) continue;
                        for (int ch = 0; ch < 3; ++ch) v[ch] += surface[ch][nb[a]];
                        ++used;
                    }
                    if (used == 0) continue;
                    for (int ch = 0; ch < 3; ++ch) surface[ch][k] = v[ch] / static_cast<float>(used);
                    m_peel.push_back(k);
                }
                for (std::size_t k : m_peel) state[k] = 2;
                more = !m_peel.empty();
            }
            m_surfaceStarted = true;
            sweeps = kFirstRelaxSweeps;
        }
        if (p.s > kMinSpill) subtractSpill(p);
        // The predictor learns from the known surface alone. Once it stands, the fill under
        // the mark is only its faint prior: its last prediction, or the first start.
        if (!m_predictor.builtFor(t.w, t.h, state)) m_predictor.build(t.w, t.h, state, surface);
        if (m_predictor.ready()) sweeps = 0;
        // Then relaxation over everything not known (over-relaxed): the smoothest surface
        // through the known, which keeps a plane a plane however the mark cuts it.
        for (int sweep = 0; sweep < sweeps; ++sweep)
            for (std::size_t k : m_open) {
                std::size_t nb[4];
                const int m = neighbours(k, nb);
                for (int ch = 0; ch < 3; ++ch) {
                    float v = 0;
                    for (int a = 0; a < m; ++a) v += surface[ch][nb[a]];
                    surface[ch][k] += kOverRelax * (v / static_cast<float>(m) - surface[ch][k]);
                }
            }
        // Then the smoothest surface in the sense of bending (biharmonic): it carries on the
        // surface's slopes across the mark, where the plain relaxation would flatten them.
        auto at = [&](int ch, int i, int j) {
            i = std::clamp(i, 0, t.w - 1);
            j = std::clamp(j, 0, t.h - 1);
            return surface[ch][static_cast<std::size_t>(i) * st + j];
        };
        const int bending = sweeps == kFirstRelaxSweeps ? kFirstBendSweeps : sweeps == 0 ? 0 : kBendSweeps;
        for (int sweep = 0; sweep < bending; ++sweep)
            for (std::size_t k : m_open) {
                const int i = static_cast<int>(k / st), j = static_cast<int>(k % st);
                for (int ch = 0; ch < 3; ++ch) {
                    const float n4 = at(ch, i - 1, j) + at(ch, i + 1, j) + at(ch, i, j - 1) + at(ch, i, j + 1);
                    const float nd =
                        at(ch, i - 1, j - 1) + at(ch, i + 1, j - 1) + at(ch, i - 1, j + 1) + at(ch, i + 1, j + 1);
                    const float n2 = at(ch, i - 2, j) + at(ch, i + 2, j) + at(ch, i, j - 2) + at(ch, i, j + 2);
                    surface[ch][k] = (8 * n4 - 2 * nd - n2) / 20;
                }
            }
        // Then, where the surface's own statistics fix a predictor, the surface it predicts
        // (where they do not, the relaxed one).
        if (m_predictor.ready()) m_predictor.predict(surface);
        sharpen(p);
        for (int ch = 0; ch < 3; ++ch)
            for (std::size_t k = 0; k < n; ++k) m_coveredTile.c[ch][k] = m_cover[k] * m_sharp[ch][k];
    }

    // The surface as the template would see it (m_sharp): the surface read from the picture
    // has the picture's relative blur, which the model puts on the surface under the cover
    // once more; steps of Van Cittert's deconvolution (S += observed - G S) take it back, as far
    // as the surface's detail survived it. Only the covered pixels use it, so it is computed
    // there alone, the steps in closed form: from S = observed, kSharpenSteps steps give
    // sum over k of (I - G)^k observed, a sum of binomial multiples of G^k observed, each G^k the
    // separable kernel g * g * ... (k times) along x and along y.
    void sharpen(const Params& p) {
        const Tile& t = m_tmplTile;
        const std::size_t n = static_cast<std::size_t>(t.w) * t.h;
        for (int ch = 0; ch < 3; ++ch)
            m_sharp[ch].assign(m_surfaceTile.c[ch].begin(), m_surfaceTile.c[ch].begin() + static_cast<std::ptrdiff_t>(n));
        if (!(p.s > kMinSpill)) return;
        blurPowers(p.s);
        const CoverBox& cb = m_coverBox;
        const int bw = cb.i1 - cb.i0 + 1, bh = cb.j1 - cb.j0 + 1;
        m_sharpSum.resize(static_cast<std::size_t>(bw) * bh);
        for (int ch = 0; ch < 3; ++ch) {
            const auto& obs = m_surfaceTile.c[ch];
            // (1 + 1 + ...) observed: the binomial sum of the k = 0 terms.
            for (int i = 0; i < bw; ++i)
                for (int j = 0; j < bh; ++j)
                    m_sharpSum[static_cast<std::size_t>(i) * bh + j] =
                        m_sharpWeight[0] * obs[static_cast<std::size_t>(cb.i0 + i) * t.h + (cb.j0 + j)];
            for (int k = 1; k <= kSharpenSteps; ++k)
                blurBox(obs, m_blurPower[static_cast<std::size_t>(k)], static_cast<float>(m_sharpWeight[static_cast<std::size_t>(k)]),
                        cb.i0, cb.j0, bw, bh, m_sharpSum);
            for (std::size_t k : m_coverPixels) {
                const int i = static_cast<int>(k / static_cast<std::size_t>(t.h)) - cb.i0;
                const int j = static_cast<int>(k % static_cast<std::size_t>(t.h)) - cb.j0;
                m_sharp[ch][k] = m_sharpSum[static_cast<std::size_t>(i) * bh + j];
            }
        }
    }

    // The powers g^k (k = 1 .. kSharpenSteps) of the normalised relative blur kernel of
    // variance s, centred, and the weights of G^k in the sharpened surface.
    void blurPowers(double s) {
        if (s == m_powersFor && !m_blurPower.empty()) return;
        m_powersFor = s;
        const Kernel g = gaussKernel(s, 0, Kind::Value);
        double norm = 0;
        for (double w : g.w) norm += w;
        m_blurPower.assign(static_cast<std::size_t>(kSharpenSteps) + 1, {});
        m_blurPower[0] = {1.0};
        for (int k = 1; k <= kSharpenSteps; ++k) {
            const auto& prev = m_blurPower[static_cast<std::size_t>(k) - 1];
            auto& next = m_blurPower[static_cast<std::size_t>(k)];
            next.assign(prev.size() + g.w.size() - 1, 0.0);
            for (std::size_t a = 0; a < prev.size(); ++a)
                for (std::size_t b = 0; b < g.w.size(); ++b) next[a + b] += prev[a] * g.w[b] / norm;
        }
        // Sum over m = 0 .. steps of (I - G)^m = sum over k of (-1)^k C(steps + 1, k + 1) G^k.
        m_sharpWeight.assign(static_cast<std::size_t>(kSharpenSteps) + 1, 0.0);
        double binom = kSharpenSteps + 1;  // C(steps + 1, k + 1) at k = 0
        for (int k = 0; k <= kSharpenSteps; ++k) {
            m_sharpWeight[static_cast<std::size_t>(k)] = (k % 2 ? -1 : 1) * binom;
            binom = binom * (kSharpenSteps + 1 - (k + 1)) / (k + 2);
        }
    }

    // out (bw × bh from tile pixel (i0, j0), column by column) += weight × the separable
    // centred kernel w along y and along x over the field f, the tile's edge repeated.
    void blurBox(const std::vector<float>& f, const std::vector<double>& w, float weight, int i0, int j0, int bw, int bh,
                 std::vector<float>& out) {
        const Tile& t = m_tmplTile;
        const int reach = static_cast<int>(w.size() / 2), taps = static_cast<int>(w.size());
        const int cols = bw + 2 * reach, stride = 4 * quads(bh);
        m_blurW.resize(w.size());
        for (std::size_t m = 0; m < w.size(); ++m) m_blurW[m] = static_cast<float>(w[m]);
        m_blurIn.resize(w.size());
        m_blurCol.assign(static_cast<std::size_t>(stride + 2 * reach + 4), 0.0f);
        m_blurRows.resize(static_cast<std::size_t>(cols) * stride + 4);
        m_blurOut.resize(static_cast<std::size_t>(stride));
        // A column's samples are read where they lie when the kernel stays within the tile's
        // rows (and its last four-sample step within the field); otherwise from a copy with
        // the edge repeated.
        const bool inRows = j0 - reach >= 0 && j0 + bh + reach <= t.h;
        const std::size_t readTo = static_cast<std::size_t>(4 * quads(bh) + taps - 1);
        for (int c = 0; c < cols; ++c) {
            const int i = std::clamp(i0 - reach + c, 0, t.w - 1);
            const std::size_t first = static_cast<std::size_t>(i) * t.h;
            const float* column = nullptr;
            if (inRows && first + static_cast<std::size_t>(j0 - reach) + readTo <= f.size()) {
                column = &f[first + static_cast<std::size_t>(j0 - reach)];
            } else {
                const float* src = &f[first];
                for (int j = 0; j < bh + 2 * reach; ++j)
                    m_blurCol[static_cast<std::size_t>(j)] = src[std::clamp(j0 - reach + j, 0, t.h - 1)];
                column = m_blurCol.data();
            }
            for (int m = 0; m < taps; ++m) m_blurIn[static_cast<std::size_t>(m)] = column;
            m_sum(&m_blurRows[static_cast<std::size_t>(c) * stride], m_blurIn.data(), m_blurW.data(), taps, 1, bh);
        }
        for (int i = 0; i < bw; ++i) {
            for (int m = 0; m < taps; ++m) m_blurIn[static_cast<std::size_t>(m)] = &m_blurRows[static_cast<std::size_t>(i + m) * stride];
            m_sum(m_blurOut.data(), m_blurIn.data(), m_blurW.data(), taps, 0, bh);
            float* dst = &out[static_cast<std::size_t>(i) * bh];
            for (int j = 0; j < bh; ++j) dst[j] += weight * m_blurOut[static_cast<std::size_t>(j)];
        }
    }

    // Where the picture is blurrier than the template, its ink spills over the edge onto the
    // surface: the known surface loses the spill that the model at p puts there, the relative
    // blur of (a × ink + b − surface) × cover, with the surface under the mark as last filled.
    // The spill lies on the covered pixels, and its blur within the kernel's reach of them.
    void subtractSpill(const Params& p) {
        const Tile& t = m_tmplTile;
        const Kernel g = gaussKernel(p.s, 0, Kind::Value);
        double norm = 0;
        for (double w : g.w) norm += w;
        std::vector<double> w(g.w.size());
        for (std::size_t m = 0; m < w.size(); ++m) w[m] = g.w[m] / norm;
        const int reach = static_cast<int>(w.size() / 2);
        const CoverBox& cb = m_coverBox;
        const int i0 = std::max(0, cb.i0 - reach), i1 = std::min(t.w - 1, cb.i1 + reach);
        const int j0 = std::max(0, cb.j0 - reach), j1 = std::min(t.h - 1, cb.j1 + reach);
        const int bw = i1 - i0 + 1, bh = j1 - j0 + 1;
        m_spill.assign(static_cast<std::size_t>(t.w) * t.h, 0.0f);
        m_spillRows.resize(static_cast<std::size_t>(bw) * bh);
        sharpen(p);
        for (int ch = 0; ch < 3; ++ch) {
            const auto& surface = m_sharp[ch];
            for (std::size_t k : m_coverPixels) {
                const float c = m_cover[k];
                m_spill[k] = static_cast<float>(p.a * m_inkTile.c[ch][k] + p.b * c) - c * surface[k];
            }
            std::fill(m_spillRows.begin(), m_spillRows.end(), 0.0f);
            blurBox(m_spill, w, 1.0f, i0, j0, bw, bh, m_spillRows);
            for (int i = 0; i < bw; ++i)
                for (int j = 0; j < bh; ++j) {
                    const std::size_t k = static_cast<std::size_t>(i0 + i) * t.h + (j0 + j);
                    if (m_state[k] == 1) m_surfaceTile.c[ch][k] -= m_spillRows[static_cast<std::size_t>(i) * bh + j];
                }
        }
    }

    // The template as compared, whose slopes and blur make the fit's steps: the mark's ink
    // against the mean of the surface around it, over the gain (ink + cover × (b − surface) / a).
    void setCompared(const Params& p) {
        Tile& t = m_tmplTile;
        const std::size_t n = static_cast<std::size_t>(t.w) * t.h;
        double around[3] = {};
        double count = 0;
        for (std::size_t k = 0; k < n; ++k)
            if (m_cover[k] < 1 && m_distance[k] <= m_reach) {
                for (int ch = 0; ch < 3; ++ch) around[ch] += m_surfaceTile.c[ch][k];
                ++count;
            }
        for (int ch = 0; ch < 3; ++ch) {
            const double surface = count > 0 ? around[ch] / count : 255.0 * p.a + p.b;
            for (std::size_t k = 0; k < n; ++k)
                t.c[ch][k] = static_cast<float>(m_inkTile.c[ch][k] + m_cover[k] * (p.b - surface) / p.a);
        }
        m_fill = true;
    }

    // The surface at the fit's offset p and its fields: the surface filtered like the picture,
    // less the surface under the mark filtered like the template; and their sums with the
    // template's u for the fit's right-hand side.
    void refreshSurface(double sp, const Params& p) {
        // A round fills the surface at its start, where its fit's first step stands too.
        if (!(m_filled && m_filledAt.dx == p.dx && m_filledAt.dy == p.dy && m_filledAt.a == p.a &&
              m_filledAt.b == p.b && m_filledAt.s == p.s))
            fillSurface(p);
        filtered(m_surfaceTile, m_box, pictureVariance(sp, p.s), 0, 0, false, m_ft);
        filtered(m_coveredTile, m_box, templateVariance(sp, p.s), 0, 0, false, m_fct);
        const Box& b = m_box;
        m_c0 = {};
        for (int ch = 0; ch < 3; ++ch) {
            m_fc.value[ch].resize(b.size());
            for (std::size_t k = 0; k < b.size(); ++k) m_fc.value[ch][k] = m_ft.value[ch][k] - m_fct.value[ch][k];
            for (int i = 0; i < 4; ++i) m_c0[i] += dot(m_u[ch][i].data(), m_fc.value[ch].data(), b);
        }
    }

    // The compared positions: the mark and where the picture sees its ink, within the picture.
    // The box shrinks to them (and the cell beyond, for the Laplacian): the fields are wanted
    // nowhere else.
    bool countNearMark() {
        m_filled = false;
        const Tile& t = m_tmplTile;
        const int reach = kEdgeReach;
        m_reach = reach;
        m_distance = markDistance(reach);
        const std::vector<int>& dist = m_distance;
        const Box old = m_box;
        auto compared = [&](int u, int v) {
            const std::int64_t X = m_rq.x + u, Y = m_rq.y + v;
            if (X < 0 || Y < 0 || X >= m_rq.picture.width || Y >= m_rq.picture.height) return false;
            return dist[static_cast<std::size_t>(u - t.x0) * t.h + (v - t.y0)] <= reach;
        };
        int u0 = old.x0 + old.w, v0 = old.y0 + old.h, u1 = old.x0 - 1, v1 = old.y0 - 1;
        for (int i = 1; i + 1 < old.w; ++i)
            for (int j = 1; j + 1 < old.h; ++j) {
                const int u = old.x0 + i, v = old.y0 + j;
                if (!compared(u, v)) continue;
                u0 = std::min(u0, u);
                v0 = std::min(v0, v);
                u1 = std::max(u1, u);
                v1 = std::max(v1, v);
            }
        m_cells.clear();
        if (u1 < u0) return false;
        Box& b = m_box;
        b.x0 = u0 - 1;
        b.y0 = v0 - 1;
        b.w = u1 - u0 + 3;
        b.h = v1 - v0 + 3;
        b.stride = 4 * quads(b.h);
        m_mask.assign(b.size(), 0.0f);
        for (int i = 1; i + 1 < b.w; ++i)
            for (int j = 1; j + 1 < b.h; ++j) {
                if (!compared(b.x0 + i, b.y0 + j)) continue;
                const int k = i * b.stride + j;
                m_cells.push_back(k);
                m_mask[static_cast<std::size_t>(k)] = 1.0f;
            }
        m_n = 3.0 * static_cast<double>(m_cells.size());
        return static_cast<int>(m_cells.size()) >= kMinSamples;
    }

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

    // The template's fields at pre-blur sp and relative blur s: of the template as compared
    // (with its slopes where asked), and for a mark on a filled surface also of its ink and
    // cover.
    void templateFields(double sp, double s, bool slopes) {
        const double v = templateVariance(sp, s);
        filtered(m_tmplTile, m_box, v, 0, 0, slopes, m_tmpl);
        if (!m_fill) return;
        filtered(m_inkTile, m_box, v, 0, 0, false, m_fa);
        filtered(m_coverTile, m_box, v, 0, 0, false, m_fb);
    }

    double templateVariance(double sp, double s) const { return sp + std::max(s, 0.0); }
    double pictureVariance(double sp, double s) const { return sp + std::max(-s, 0.0); }

    bool initialGain(Params& p) const {
        if (m_fill) {
            // Picture less the surface = a × ink + b × cover, by least squares.
            double aa = 0, ab = 0, bb = 0, ag = 0, bg = 0;
            for (int ch = 0; ch < 3; ++ch)
                for (int k : m_cells) {
                    const double fa = m_fa.value[ch][static_cast<std::size_t>(k)];
                    const double fb = m_fb.value[ch][static_cast<std::size_t>(k)];
                    const double g =
                        m_pic.value[ch][static_cast<std::size_t>(k)] - m_fc.value[ch][static_cast<std::size_t>(k)];
                    aa += fa * fa;
                    ab += fa * fb;
                    bb += fb * fb;
                    ag += fa * g;
                    bg += fb * g;
                }
            const double det = aa * bb - ab * ab;
            if (!(det > 1e-9 * aa * bb)) return true;  // one ink colour: keep the last gain
            const double a = (bb * ag - ab * bg) / det;
            if (!(a > 0)) return true;
            p.a = a;
            p.b = (aa * bg - ab * ag) / det;
            return true;
        }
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
        double lastS = p.s, lastMove = 0;
        for (iterations = 1; iterations <= kBlurIterations; ++iterations) {
            // Central differences for the slopes while the blur moves: the offset found here
            // is only a start.
            templateFields(sp, p.s, false);
            differenceSlopes(m_tmpl);
            prepareShift();
            filtered(m_picTile, bx, pictureVariance(sp, p.s), p.dx, p.dy, false, m_pic);
            if (m_fill) {
                refreshSurface(sp, p);
                m_diff.resize(bx.size());
            }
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
                if (templateSide) {
                    halfLaplacian(m_tmpl.value[ch], m_lap);
                } else if (m_fill) {
                    // The picture side less the surface, which is filtered like it.
                    for (std::size_t k = 0; k < bx.size(); ++k) m_diff[k] = m_pic.value[ch][k] - m_ft.value[ch][k];
                    halfLaplacian(m_diff, m_lap);
                } else {
                    halfLaplacian(m_pic.value[ch], m_lap);
                }
                for (int i = 0; i < 4; ++i) M[i * n + 4] += dot(m_u[ch][i].data(), m_lap.data(), bx);
                M[4 * n + 4] += dot(m_lap.data(), m_lap.data(), bx);
                c[4] += dot(m_lap.data(), m_pic.value[ch].data(), bx);
                if (m_fill) c[4] -= dot(m_lap.data(), m_fc.value[ch].data(), bx);
            }
            for (int i = 0; i < 4; ++i) c[i] -= m_c0[i];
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
            // The step the model asks for. Where the surface is filled in, the surface follows
            // the blur (its spill, its sharpening), and the model's steps fall short by a
            // steady factor: the secant through the last two steps finds the blur they lead to.
            const double move = std::clamp(p.s - step[4], sMin, kMaxBlurVariance) - p.s;
            double taken = move;
            if (m_fill && lastS != p.s) {
                const double gain = (lastMove - move) / (p.s - lastS);
                if (gain > kMinBlurGain && gain < 1) taken = move / gain;
            }
            lastS = p.s;
            lastMove = move;
            const double s = std::clamp(p.s + taken, sMin, kMaxBlurVariance);
            // A blur that hardly moves is kept: the offset does not depend on its last digits.
            const bool settled = std::fabs(s - p.s) < kBlurTolerance;
            if (!settled) p.s = s;
            if (settled || iterations == kBlurIterations) break;
        }
        templateFields(sp, p.s, true);
        prepareShift();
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
    void prepareShift() {
        const Fields& t = m_tmpl;
        const Box& b = m_box;
        m_M = {};
        for (int ch = 0; ch < 3; ++ch) {
            auto& u = m_u[ch];
            for (int k = 0; k < 4; ++k) u[k].resize(b.size());
            for (std::size_t k = 0; k < b.size(); ++k) {
                const float m = m_mask[k];
                u[0][k] = m * t.dx[ch][k];
                u[1][k] = m * t.dy[ch][k];
                u[2][k] = m * (m_fill ? m_fa.value[ch][k] : t.value[ch][k]);
                u[3][k] = m * (m_fill ? m_fb.value[ch][k] : 1.0f);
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

    Settled shiftFit(double sp, int maxIterations, double tolerance, Params& p, int& iterations,
                     double hopeless = -1) {
        const Box& b = m_box;
        double lastX = 0, lastY = 0;
        for (iterations = 1; iterations <= maxIterations; ++iterations) {
            filtered(m_picTile, b, pictureVariance(sp, p.s), p.dx, p.dy, false, m_pic);
            if (m_fill) refreshSurface(sp, p);
            if (iterations == 1 && hopeless > 0) {
                residualSums(p);
                if (!(m_tss > 0 && 1 - m_rss / m_tss >= hopeless)) return Settled::Failed;
            }
            std::array<double, 4> c{};
            for (int ch = 0; ch < 3; ++ch) pictureSums(ch, c);
            for (int i = 0; i < 4; ++i) c[i] -= m_c0[i];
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
            // Where the surface is filled in, it follows the offset, and the model's steps fall
            // short by a steady factor: a step a steady share of the last leads on to where
            // the series it begins ends.
            double tx = sx, ty = sy;
            if (m_fill && iterations > 1) {
                const double rx = lastX != 0 ? sx / lastX : 0, ry = lastY != 0 ? sy / lastY : 0;
                if (rx > kMinShiftRatio && rx < kMaxShiftRatio) tx = sx / (1 - rx);
                if (ry > kMinShiftRatio && ry < kMaxShiftRatio) ty = sy / (1 - ry);
            }
            lastX = sx;
            lastY = sy;
            p.dx += tx;
            p.dy += ty;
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
            const float* G = m_pic.value[ch].data();
            for (int k : m_cells) {
                // With the surface filled in, the variation to explain is the picture's beyond
                // its surface: where the mark is not, that is noise, and the fit explains none.
                const double g = m_fill ? G[k] - m_fc.value[ch][k] : G[k];
                const double r = m_fill ? g - p.a * m_fa.value[ch][k] - p.b * m_fb.value[ch][k]
                                        : g - p.a * m_tmpl.value[ch][k] - p.b;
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
        // The picture's grey levels are whole numbers: however well the model fits, the noise
        // is never below the rounding's (a uniform error of one level, variance 1/12), so the
        // fit's conditioning always shows in the figure.
        const double sigma2 = std::max(rss / std::max(1.0, m_n - 5) / h2, kRoundingVariance);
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

    template <class F>
    void eachBuffer(Fit& o, F& f) {
        f(m_cells, o.m_cells);
        f(m_mask, o.m_mask);
        f(m_lap, o.m_lap);
        f(m_diff, o.m_diff);
        zeprin::internal::eachBuffer(m_tmplTile, o.m_tmplTile, f);
        zeprin::internal::eachBuffer(m_picTile, o.m_picTile, f);
        f(m_cover, o.m_cover);
        f(m_coverPixels, o.m_coverPixels);
        zeprin::internal::eachBuffer(m_drawn, o.m_drawn, f);
        for (auto [a, b] : {std::pair{&m_inkTile, &o.m_inkTile}, std::pair{&m_coverTile, &o.m_coverTile},
                            std::pair{&m_surfaceTile, &o.m_surfaceTile}, std::pair{&m_coveredTile, &o.m_coveredTile}})
            zeprin::internal::eachBuffer(*a, *b, f);
        for (auto [a, b] : {std::pair{&m_fa, &o.m_fa}, std::pair{&m_fb, &o.m_fb}, std::pair{&m_ft, &o.m_ft},
                            std::pair{&m_fct, &o.m_fct}, std::pair{&m_fc, &o.m_fc}, std::pair{&m_tmpl, &o.m_tmpl},
                            std::pair{&m_pic, &o.m_pic}, std::pair{&m_wide, &o.m_wide}})
            zeprin::internal::eachBuffer(*a, *b, f);
        f(m_distance, o.m_distance);
        f(m_state, o.m_state);
        f(m_alongRows, o.m_alongRows);
        m_predictor.eachBuffer(o.m_predictor, f);
        zeprin::internal::eachBuffer(m_sharp, o.m_sharp, f);
        for (auto [a, b] : {std::pair{&m_spill, &o.m_spill}, std::pair{&m_spillRows, &o.m_spillRows},
                            std::pair{&m_sharpSum, &o.m_sharpSum}, std::pair{&m_blurW, &o.m_blurW},
                            std::pair{&m_blurCol, &o.m_blurCol}, std::pair{&m_blurRows, &o.m_blurRows},
                            std::pair{&m_blurOut, &o.m_blurOut}})
            f(*a, *b);
        f(m_blurIn, o.m_blurIn);
        f(m_blurPower, o.m_blurPower);
        f(m_sharpWeight, o.m_sharpWeight);
        f(m_open, o.m_open);
        f(m_peel, o.m_peel);
        m_conv.eachBuffer(o.m_conv, f);
        for (std::size_t ch = 0; ch < 3; ++ch) zeprin::internal::eachBuffer(m_u[ch], o.m_u[ch], f);
    }

    const FitRequest& m_rq;
    Box m_box;
    std::vector<int> m_cells;
    std::vector<float> m_mask, m_lap, m_diff;
    Tile m_tmplTile, m_picTile;
    // A mark on white: each template tile pixel's cover by the mark, and the tile as drawn.
    std::vector<float> m_cover;
    // The covered pixels (cover above 0) and the rectangle that holds them, in tile pixels.
    struct CoverBox {
        int i0 = 0, j0 = 0, i1 = -1, j1 = -1;
    };
    std::vector<std::size_t> m_coverPixels;
    CoverBox m_coverBox;
    std::array<std::vector<float>, 3> m_drawn;
    // Once the surface is filled in, the model is a × ink + b × cover − surface × cover seen
    // through the template's filter, plus the surface seen through the picture's.
    bool m_fill = false;
    // The parameters the surface was last filled at, while the compared cells stay.
    bool m_filled = false;
    Params m_filledAt;
    Tile m_inkTile, m_coverTile, m_surfaceTile, m_coveredTile;
    Fields m_fa, m_fb, m_ft, m_fct, m_fc;
    std::array<double, 4> m_c0{};
    std::vector<int> m_distance;
    int m_reach = 0;
    std::vector<std::uint8_t> m_state;
    std::vector<double> m_alongRows;
    bool m_surfaceStarted = false;
    SurfacePredictor m_predictor;
    std::array<std::vector<float>, 3> m_sharp;
    std::vector<float> m_spill, m_spillRows, m_sharpSum, m_blurW, m_blurCol, m_blurRows, m_blurOut;
    std::vector<const float*> m_blurIn;
    WeightedSumKernel m_sum = weightedSumKernel();
    std::vector<std::vector<double>> m_blurPower;
    std::vector<double> m_sharpWeight;
    double m_powersFor = 0;
    std::vector<std::size_t> m_open, m_peel;
    Convolver m_conv;
    Fields m_tmpl, m_pic, m_wide;
    std::array<std::array<std::vector<float>, 4>, 3> m_u;
    Mat4 m_M{}, m_normal{};
    double m_rss = 0, m_tss = 0, m_n = 0;
};

}  // namespace

FitResult fitTemplate(const FitRequest& request) {
    // The buffers of this thread's last fit serve this one: memory freed between fits would go
    // back to the system and be faulted in again, page by page.
    static const FitRequest none{};
    thread_local Fit kept(none);
    Fit fit(request);
    fit.takeBuffers(kept);
    const FitResult res = fit.run();
    fit.keepBuffers(kept);
    return res;
}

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
