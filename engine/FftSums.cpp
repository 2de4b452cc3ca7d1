#include "engine/FftSums.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>

#include "engine/FftBound.h"
#include "engine/Parallel.h"

namespace zeprin::internal {
namespace {

// FFTW's planner is not reentrant; executing a plan is.
std::mutex& plannerMutex() {
    static std::mutex m;
    return m;
}

// Image-side arrays are centred by fixed offsets so that their magnitude, and with it the
// bound, is as small as the value range allows. S = B + G + R is never transformed: its
// spectrum is the sum of the colours' spectra (offset 3 × 128). Q = B² + G² + R² (up to
// 195,075) is split into its high and low 9 bits when its correlation would not meet the bound
// whole.
constexpr int kColourOffset = 128;  // B, G, R: 0 to 255 → -128 to 127
constexpr int kSOffset = 384;
constexpr int kQOffset = 97538;  // Q: 0 to 195,075
constexpr int kQhOffset = 191;   // Q >> 9: 0 to 381
constexpr int kQlOffset = 256;   // Q & 511: 0 to 511
// A grey image has one plane I: its Q = I² (0 to 65,025), split the same way when need be.
constexpr int kGreyQOffset = 32513;
constexpr int kGreyQhOffset = 64;  // Q >> 9: 0 to 127

// A computed sum further than this from its integer means the transforms misbehaved: within
// the bound the error is many orders of magnitude smaller.
constexpr double kMaxDeviation = 0.25;

// Candidates handed on at once: the block's sums stay in the caches.
constexpr int kChunkCandidates = 16384;

int nextPowerOfTwo(std::int64_t n) {
    std::int64_t p = 1;
    while (p < n) p *= 2;
    return static_cast<int>(std::min<std::int64_t>(p, std::int64_t{1} << 30));
}

// The template side: counted pixels, their sum, the offset oT that centres the colour arrays
// m × (T - oT), and the norms of those arrays and of the mask m. A summed template (for a grey
// image) has one array, B + G + R, centred by its own mean.
struct TemplateSide {
    std::int64_t n = 0, st = 0, oT = 0;
    int colours = 3;
    CorrelationTerms colour[3];
    CorrelationTerms mask;
};

TemplateSide templateSide(const PreparedTemplate& t) {
    TemplateSide s;
    s.colours = t.summed ? 1 : 3;
    const std::int16_t* planes[3] = {t.B, t.G, t.R};
    for (int a = 0; a < t.w; ++a)
        for (int b = t.lo[a]; b < t.hi[a]; ++b) {
            const std::int64_t k = a * t.stride + b;
            if (!t.M[k]) continue;
            s.n += 1;
            for (int c = 0; c < s.colours; ++c) s.st += planes[c][k];
        }
    s.oT = s.n ? (s.st + s.colours * s.n / 2) / (s.colours * s.n) : 0;
    double l1[3] = {}, l2[3] = {};
    for (int a = 0; a < t.w; ++a)
        for (int b = t.lo[a]; b < t.hi[a]; ++b) {
            const std::int64_t k = a * t.stride + b;
            if (!t.M[k]) continue;
            for (int c = 0; c < s.colours; ++c) {
                const double d = static_cast<double>(planes[c][k] - s.oT);
                l1[c] += std::fabs(d);
                l2[c] += d * d;
            }
        }
    for (int c = 0; c < s.colours; ++c) s.colour[c] = {l1[c], std::sqrt(l2[c]), kColourOffset};
    s.mask = {static_cast<double>(s.n), std::sqrt(static_cast<double>(s.n)), 0};
    return s;
}

// Which correlations a tile shape needs and whether their bounds hold; the bound of the worst
// one used.
struct ShapeBounds {
    bool ok = false;
    bool stiSplit = false, qSplit = false;
    double worst = 0;
};

ShapeBounds shapeBounds(const TemplateSide& s, int fx, int fy, double points, bool withSII) {
    auto bound = [&](const CorrelationTerms& x, double yMax) {
        CorrelationTerms c = x;
        c.yMax = yMax;
        return correlationErrorBound(fx, fy, points, c);
    };
    ShapeBounds r;
    if (s.colours == 1) {
        // One image plane I - 128: STI's one correlation, SI's, and Q = I² whole or split.
        const double sti = bound(s.colour[0], kColourOffset);
        const double si = bound(s.mask, kColourOffset);
        double sii = 0;
        if (withSII) {
            sii = bound(s.mask, kGreyQOffset);
            if (sii >= 0.5) {
                r.qSplit = true;
                sii = std::max(bound(s.mask, kGreyQhOffset), bound(s.mask, kQlOffset));
            }
        }
        r.worst = std::max({sti, si, sii});
        r.ok = r.worst < 0.5;
        return r;
    }
    const double colour[3] = {bound(s.colour[0], kColourOffset), bound(s.colour[1], kColourOffset),
                              bound(s.colour[2], kColourOffset)};
    double sti = colour[0] + colour[1] + colour[2];
    if (sti >= 0.5) {
        r.stiSplit = true;
        sti = std::max({colour[0], colour[1], colour[2]});
    }
    const double si = bound(s.mask, kSOffset);
    double sii = 0;
    if (withSII) {
        sii = bound(s.mask, kQOffset);
        if (sii >= 0.5) {
            r.qSplit = true;
            sii = std::max(bound(s.mask, kQhOffset), bound(s.mask, kQlOffset));
        }
    }
    r.worst = std::max({sti, si, sii});
    r.ok = r.worst < 0.5;
    return r;
}

// Forward and inverse transforms per tile, by what the plan asks for.
int forwardTransforms(const FftPlan& p) { return (p.grey ? 1 : 3) + (p.withSII ? (p.qSplit ? 2 : 1) : 0); }
int inverseTransforms(const FftPlan& p) { return (p.stiSplit ? 3 : 1) + 1 + (p.withSII ? (p.qSplit ? 2 : 1) : 0); }

double planWork(const FftPlan& p) {
    const double points = static_cast<double>(p.fx) * p.fy;
    const double transform = points * std::log2(points);
    const double tiles = static_cast<double>(p.tilesX) * p.tilesY;
    return tiles * ((forwardTransforms(p) + inverseTransforms(p)) * transform + 12 * points) + 4 * transform;
}


// ---------------------------------------------------------------------------------------
// Memory: transform buffers from FFTW's allocator (aligned as its plans expect), kept between
// runs and replaced only when a run needs larger ones.

class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { fftw_free(m_data); }
    double* data() const { return m_data; }
    bool reserve(std::size_t doubles) {
        if (m_size >= doubles) return true;
        fftw_free(m_data);
        m_size = 0;
        m_data = fftw_alloc_real(doubles);
        if (!m_data) return false;
        m_size = doubles;
        return true;
    }

private:
    double* m_data = nullptr;
    std::size_t m_size = 0;
};

// A worker's arrays: image B, G, R, the SI product when STI is split, Q or its two parts; and
// the integer sums of the block it hands on.
struct WorkerBuffers {
    enum { kB, kG, kR, kSI, kQ, kQl, kCount };
    Buffer buf[kCount];
    std::vector<std::int64_t> si, sii, sti;
};

}  // namespace

struct FftSums::Memory {
    Buffer spectra[4];  // m (T_B - oT), m (T_G - oT), m (T_R - oT), m
    std::vector<std::unique_ptr<WorkerBuffers>> workers;
};

struct FftSums::Plans {
    fftw_plan forward = nullptr;
    fftw_plan inverse = nullptr;
    Plans() = default;
    Plans(const Plans&) = delete;
    Plans& operator=(const Plans&) = delete;
    ~Plans() {
        std::lock_guard<std::mutex> lock(plannerMutex());
        if (forward) fftw_destroy_plan(forward);
        if (inverse) fftw_destroy_plan(inverse);
    }
};

FftSums::FftSums() = default;
FftSums::~FftSums() = default;

const FftSums::Plans* FftSums::plansFor(int fx, int fy) {
    // Made whole before it is stored: an allocation refused on the way leaves no empty entry.
    if (auto found = m_plans.find({fx, fy}); found != m_plans.end()) return found->second.get();
    auto p = std::make_unique<Plans>();
    Buffer scratch;
    if (!scratch.reserve(static_cast<std::size_t>(fx) * (2 * (fy / 2 + 1)))) return nullptr;
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        auto* c = reinterpret_cast<fftw_complex*>(scratch.data());
        p->forward = fftw_plan_dft_r2c_2d(fx, fy, scratch.data(), c, FFTW_ESTIMATE);
        p->inverse = fftw_plan_dft_c2r_2d(fx, fy, c, scratch.data(), FFTW_ESTIMATE);
    }
    if (!p->forward || !p->inverse) return nullptr;
    auto& slot = m_plans[{fx, fy}];
    slot = std::move(p);
    return slot.get();
}

std::optional<FftPlan> FftSums::plan(const PreparedTemplate& t, int nx, int ny, bool withSII,
                                     const SearchOptions& options) {
    if (nx < 1 || ny < 1 || t.w < 1 || t.h < 1) return std::nullopt;
    const TemplateSide side = templateSide(t);
    const std::int64_t regionW = std::int64_t{nx} + t.w - 1, regionH = std::int64_t{ny} + t.h - 1;
    const int minFx = nextPowerOfTwo(t.w), maxFx = std::max(minFx, nextPowerOfTwo(regionW));
    const int minFy = nextPowerOfTwo(t.h), maxFy = std::max(minFy, nextPowerOfTwo(regionH));
    // Tiles beyond the usual size only where the template itself needs them.
    const double limit = std::max(static_cast<double>(options.fftMaxTilePoints), 4.0 * minFx * minFy);

    std::optional<FftPlan> best;
    auto consider = [&](int fx, int fy) {
        if (fx < t.w || fy < t.h || !isPowerOfTwo(fx) || !isPowerOfTwo(fy)) return;
        FftPlan p;
        p.fx = fx;
        p.fy = fy;
        p.withSII = withSII;
        p.grey = t.summed;
        p.vx = static_cast<int>(std::min<std::int64_t>(fx - t.w + 1, nx));
        p.vy = static_cast<int>(std::min<std::int64_t>(fy - t.h + 1, ny));
        p.tilesX = (nx + p.vx - 1) / p.vx;
        p.tilesY = (ny + p.vy - 1) / p.vy;
        const double points = static_cast<double>(std::min<std::int64_t>(fx, regionW)) *
                              static_cast<double>(std::min<std::int64_t>(fy, regionH));
        const ShapeBounds b = shapeBounds(side, fx, fy, points, withSII);
        if (!b.ok) return;
        p.stiSplit = b.stiSplit;
        p.qSplit = b.qSplit;
        p.bound = b.worst;
        p.work = planWork(p);
        if (!best || p.work < best->work) best = p;
    };
    if (options.fftTileWidth > 0 || options.fftTileHeight > 0) {
        consider(options.fftTileWidth, options.fftTileHeight);
        return best;
    }
    for (std::int64_t fx = minFx; fx <= maxFx; fx *= 2)
        for (std::int64_t fy = minFy; fy <= maxFy; fy *= 2)
            if (static_cast<double>(fx) * fy <= limit) consider(static_cast<int>(fx), static_cast<int>(fy));
    return best;
}

namespace {

// ---------------------------------------------------------------------------------------
// The steps of a run.

struct Layout {
    std::size_t rowStride;  // doubles per x row of a transform buffer (the padded y axis)
    std::size_t doubles;
    std::size_t bins;  // complex values of a half spectrum
};

Layout layoutOf(const FftPlan& p) {
    const std::size_t rowStride = 2 * (static_cast<std::size_t>(p.fy) / 2 + 1);
    return {rowStride, static_cast<std::size_t>(p.fx) * rowStride, static_cast<std::size_t>(p.fx) * (p.fy / 2 + 1)};
}

// Template array m × (T - oT) of one colour (0, 1, 2), or the mask m (3), zero-padded.
void fillTemplate(const PreparedTemplate& t, const Layout& l, std::int64_t oT, int which, double* buf) {
    std::fill(buf, buf + l.doubles, 0.0);
    const std::int16_t* src = which == 0 ? t.B : which == 1 ? t.G : which == 2 ? t.R : nullptr;
    for (int a = 0; a < t.w; ++a) {
        double* row = buf + static_cast<std::size_t>(a) * l.rowStride;
        for (int b = t.lo[a]; b < t.hi[a]; ++b) {
            const std::int64_t k = a * t.stride + b;
            if (t.M[k]) row[b] = src ? static_cast<double>(src[k] - oT) : 1.0;
        }
    }
}

// How B² + G² + R² goes into a tile: not at all (no SII), whole, or as its high and low 9 bits.
enum class QArrays { None, Whole, Split };

// The image arrays of a tile in one pass over its samples: image columns u0 .. u0 + cols - 1
// and rows v0 .. v0 + rows - 1, B, G, R and Q (or its parts) centred, zero-padded; of a grey
// image (kGrey) its one plane in B and its Q = I². False when a sample lies outside 0 to 255.
template <QArrays kQ, bool kGrey>
bool fillImage(const ImageArrays& img, std::int64_t u0, std::int64_t v0, int cols, int rows, const Layout& l,
               double* const* y) {
    // The arrays of this tile: B (and G, R of a colour image), then Q or its two parts.
    double* arrays[5];
    int count = 0;
    arrays[count++] = y[WorkerBuffers::kB];
    if constexpr (!kGrey) {
        arrays[count++] = y[WorkerBuffers::kG];
        arrays[count++] = y[WorkerBuffers::kR];
    }
    const int q0 = count;
    if constexpr (kQ != QArrays::None) arrays[count++] = y[WorkerBuffers::kQ];
    if constexpr (kQ == QArrays::Split) arrays[count++] = y[WorkerBuffers::kQl];
    const std::size_t filled = static_cast<std::size_t>(cols) * l.rowStride;
    for (int a = 0; a < count; ++a) std::fill(arrays[a] + filled, arrays[a] + l.doubles, 0.0);
    constexpr int kWholeOffset = kGrey ? kGreyQOffset : kQOffset;
    constexpr int kHighOffset = kGrey ? kGreyQhOffset : kQhOffset;
    int outside = 0;
    for (int u = 0; u < cols; ++u) {
        const std::size_t at = static_cast<std::size_t>(u) * l.rowStride;
        const std::int64_t col = (u0 + u) * img.stride + v0;
        const std::int16_t* pb = img.B + col;
        double* rb = arrays[0] + at;
        double* rq = kQ != QArrays::None ? arrays[q0] + at : nullptr;
        double* rl = kQ == QArrays::Split ? arrays[q0 + 1] + at : nullptr;
        if constexpr (kGrey) {
            for (int v = 0; v < rows; ++v) {
                const int b = pb[v];
                outside |= b & ~255;
                rb[v] = b - kColourOffset;
                const int q = b * b;
                if constexpr (kQ == QArrays::Whole) rq[v] = q - kWholeOffset;
                if constexpr (kQ == QArrays::Split) {
                    rq[v] = (q >> 9) - kHighOffset;
                    rl[v] = (q & 511) - kQlOffset;
                }
            }
        } else {
            const std::int16_t* pg = img.G + col;
            const std::int16_t* pr = img.R + col;
            double *rg = arrays[1] + at, *rr = arrays[2] + at;
            for (int v = 0; v < rows; ++v) {
                const int b = pb[v], g = pg[v], r = pr[v];
                outside |= (b | g | r) & ~255;
                rb[v] = b - kColourOffset;
                rg[v] = g - kColourOffset;
                rr[v] = r - kColourOffset;
                const int q = b * b + g * g + r * r;
                if constexpr (kQ == QArrays::Whole) rq[v] = q - kWholeOffset;
                if constexpr (kQ == QArrays::Split) {
                    rq[v] = (q >> 9) - kHighOffset;
                    rl[v] = (q & 511) - kQlOffset;
                }
            }
        }
        for (int a = 0; a < count; ++a) std::fill(arrays[a] + at + rows, arrays[a] + at + l.rowStride, 0.0);
    }
    return outside == 0;
}

// The nearest whole number of v, for |v| below 2^51: adding and taking away 1.5 × 2^52 leaves
// no fraction, in the default rounding to nearest.
inline double nearestWhole(double v) {
    constexpr double kShift = 6755399441055744.0;
    return (v + kShift) - kShift;
}

// Spectrum products; x is conjugated (correlation, not convolution). Each output bin is
// written after its inputs at the same bin were read, so an output may replace an input:
// STI in B (or each colour's part in its own array), SI in G (or in its own array when STI is
// split), SII in Q and its low part in Ql.
void multiplySpectra(std::size_t bins, const double* const* x, double* const* y, bool stiSplit, int qArrays, bool grey) {
    const double *xb = x[0], *xg = x[1], *xr = x[2], *xm = x[3];
    double *yb = y[WorkerBuffers::kB], *yg = y[WorkerBuffers::kG], *yr = y[WorkerBuffers::kR];
    double* si = stiSplit ? y[WorkerBuffers::kSI] : yg;
    for (std::size_t f = 0; f < 2 * bins; f += 2) {
        if (grey) {
            // One plane in B: STI (with the summed template) in B, SI in G.
            const double br = yb[f], bi = yb[f + 1];
            yb[f] = xb[f] * br + xb[f + 1] * bi;
            yb[f + 1] = xb[f] * bi - xb[f + 1] * br;
            yg[f] = xm[f] * br + xm[f + 1] * bi;
            yg[f + 1] = xm[f] * bi - xm[f + 1] * br;
        } else {
            const double br = yb[f], bi = yb[f + 1], gr = yg[f], gi = yg[f + 1], rr = yr[f], ri = yr[f + 1];
            const double sr = br + gr + rr, sj = bi + gi + ri;
            const double pbr = xb[f] * br + xb[f + 1] * bi, pbi = xb[f] * bi - xb[f + 1] * br;
            const double pgr = xg[f] * gr + xg[f + 1] * gi, pgi = xg[f] * gi - xg[f + 1] * gr;
            const double prr = xr[f] * rr + xr[f + 1] * ri, pri = xr[f] * ri - xr[f + 1] * rr;
            si[f] = xm[f] * sr + xm[f + 1] * sj;
            si[f + 1] = xm[f] * sj - xm[f + 1] * sr;
            if (stiSplit) {
                yb[f] = pbr, yb[f + 1] = pbi;
                yg[f] = pgr, yg[f + 1] = pgi;
                yr[f] = prr, yr[f + 1] = pri;
            } else {
                yb[f] = pbr + pgr + prr;
                yb[f + 1] = pbi + pgi + pri;
            }
        }
        for (int q = 0; q < qArrays; ++q) {
            double* yq = y[WorkerBuffers::kQ + q];
            const double re = xm[f] * yq[f] + xm[f + 1] * yq[f + 1];
            const double im = xm[f] * yq[f + 1] - xm[f + 1] * yq[f];
            yq[f] = re;
            yq[f + 1] = im;
        }
    }
}

// One run's shared state and the steps that each tile takes.
struct TileRun {
    const FftPlan& p;
    Layout l;
    fftw_plan forward, inverse;
    const PreparedTemplate& t;
    TemplateSide side;
    const ImageArrays& img;
    int nx, ny;
    const double* spectra[4];
    const SumsSink& sink;
    const DirectBlock& direct;
    std::atomic<int> directTiles{0};

    int qArrays() const { return p.withSII ? (p.qSplit ? 2 : 1) : 0; }

    void sumTile(int k, WorkerBuffers& w, int worker) {
        const int i0 = (k % p.tilesX) * p.vx, j0 = (k / p.tilesX) * p.vy;
        const int ni = std::min(p.vx, nx - i0), nj = std::min(p.vy, ny - j0);
        double* y[WorkerBuffers::kCount];
        for (int a = 0; a < WorkerBuffers::kCount; ++a) y[a] = w.buf[a].data();
        if (!fillTile(i0, j0, ni + t.w - 1, nj + t.h - 1, y)) {
            ++directTiles;
            direct(i0, ni, j0, nj, worker);
            return;
        }
        multiplySpectra(l.bins, spectra, y, p.stiSplit, qArrays(), p.grey);
        inverseTransforms(y);
        extractSums(i0, ni, j0, nj, y, w, worker);
    }

    // The image arrays of the tile, filled and transformed.
    bool fillTile(int i0, int j0, int cols, int rows, double* const* y) {
        const bool inRange = p.grey ? fill<true>(i0, j0, cols, rows, y) : fill<false>(i0, j0, cols, rows, y);
        if (!inRange) return false;
        int arrays[5] = {WorkerBuffers::kB, WorkerBuffers::kG, WorkerBuffers::kR};
        int count = p.grey ? 1 : 3;
        if (p.withSII) arrays[count++] = WorkerBuffers::kQ;
        if (p.withSII && p.qSplit) arrays[count++] = WorkerBuffers::kQl;
        for (int a = 0; a < count; ++a)
            fftw_execute_dft_r2c(forward, y[arrays[a]], reinterpret_cast<fftw_complex*>(y[arrays[a]]));
        return true;
    }

    template <bool kGrey>
    bool fill(int i0, int j0, int cols, int rows, double* const* y) {
        return !p.withSII ? fillImage<QArrays::None, kGrey>(img, i0, j0, cols, rows, l, y)
               : p.qSplit ? fillImage<QArrays::Split, kGrey>(img, i0, j0, cols, rows, l, y)
                          : fillImage<QArrays::Whole, kGrey>(img, i0, j0, cols, rows, l, y);
    }

    void inverseTransforms(double* const* y) {
        int outputs[6] = {WorkerBuffers::kB, WorkerBuffers::kG};
        int count = 2;
        if (p.stiSplit) {
            outputs[count++] = WorkerBuffers::kR;
            outputs[count++] = WorkerBuffers::kSI;
        }
        for (int q = 0; q < qArrays(); ++q) outputs[count++] = WorkerBuffers::kQ + q;
        for (int a = 0; a < count; ++a)
            fftw_execute_dft_c2r(inverse, reinterpret_cast<fftw_complex*>(y[outputs[a]]), y[outputs[a]]);
    }

    // Rounds to the exact integers and undoes the offsets, a block of columns at a time:
    //   SI  = corr(m, S - oS) + oS n
    //   SII = corr(m, Q - oQ) + oQ n, or 512 (corr(m, Qh - oh) + oh n) + corr(m, Ql - ol) + ol n
    //   STI = sum over colours of corr(m (T - oT), I - oI) + oI ST + oT SI - 3 oT oI n
    // On a grey image with its one plane I and the summed template W = B + G + R:
    //   SI  = 3 (corr(m, I - oI) + oI n),  SII = 3 × the above with Q = I²,
    //   STI = corr(m (W - oT), I - oI) + oI ST + oT SI1 - oT oI n, with SI1 = SI / 3.
    void extractSums(int i0, int ni, int j0, int nj, double* const* y, WorkerBuffers& w, int worker) {
        const double scale = 1.0 / (static_cast<double>(p.fx) * p.fy);  // a power of two: exact
        const std::int64_t n = side.n, st = side.st, oT = side.oT, oI = kColourOffset;
        const std::int64_t planes = p.grey ? 3 : 1;  // SI and SII of one plane count thrice
        const std::int64_t sOffset = p.grey ? kColourOffset : kSOffset;
        const std::int64_t qOffset = p.grey ? kGreyQOffset : kQOffset;
        const std::int64_t qhOffset = p.grey ? kGreyQhOffset : kQhOffset;
        const std::int64_t stiOffset = oI * st - (p.grey ? 1 : 3) * oT * oI * n;
        const double* sti[3] = {y[WorkerBuffers::kB], y[WorkerBuffers::kG], y[WorkerBuffers::kR]};
        const int stiParts = p.stiSplit ? 3 : 1;
        const double* si = p.stiSplit ? y[WorkerBuffers::kSI] : y[WorkerBuffers::kG];
        const double* q = y[WorkerBuffers::kQ];
        const double* ql = y[WorkerBuffers::kQl];
        const int columns = std::max(1, kChunkCandidates / nj);
        for (int a0 = 0; a0 < ni; a0 += columns) {
            const int na = std::min(columns, ni - a0);
            double deviation = 0;
            auto whole = [&deviation, scale](double value) {
                const double v = value * scale;
                const double r = nearestWhole(v);
                deviation = std::max(deviation, std::fabs(v - r));
                return static_cast<std::int64_t>(r);
            };
            for (int a = a0; a < a0 + na; ++a) {
                const std::size_t at = static_cast<std::size_t>(a) * l.rowStride;
                std::int64_t* outSi = w.si.data() + static_cast<std::size_t>(a - a0) * nj;
                std::int64_t* outSti = w.sti.data() + static_cast<std::size_t>(a - a0) * nj;
                for (int b = 0; b < nj; ++b) {
                    const std::int64_t s = whole(si[at + b]) + sOffset * n;
                    std::int64_t raw = 0;
                    for (int c = 0; c < stiParts; ++c) raw += whole(sti[c][at + b]);
                    outSi[b] = planes * s;
                    outSti[b] = raw + stiOffset + oT * s;
                }
                if (!p.withSII) continue;
                std::int64_t* outSii = w.sii.data() + static_cast<std::size_t>(a - a0) * nj;
                if (p.qSplit)
                    for (int b = 0; b < nj; ++b)
                        outSii[b] = planes * (512 * (whole(q[at + b]) + qhOffset * n) + whole(ql[at + b]) + kQlOffset * n);
                else
                    for (int b = 0; b < nj; ++b) outSii[b] = planes * (whole(q[at + b]) + qOffset * n);
            }
            if (deviation >= kMaxDeviation) {
                direct(i0 + a0, na, j0, nj, worker);
                continue;
            }
            sink(SumsBlock{i0 + a0, na, j0, nj, w.si.data(), p.withSII ? w.sii.data() : nullptr, w.sti.data()},
                 worker);
        }
    }
};

}  // namespace

bool FftSums::run(const FftPlan& p, const PreparedTemplate& t, const ImageArrays& img, int nx, int ny, int threads,
                  const SumsSink& sink, const DirectBlock& direct) {
    m_directTiles = 0;
    const Layout l = layoutOf(p);
    const int tiles = p.tilesX * p.tilesY;
    threads = std::max(1, std::min(threads, tiles));

    // Everything the run needs, before anything is handed on.
    if (!m_memory) m_memory = std::make_unique<Memory>();
    Memory& mem = *m_memory;
    for (Buffer& b : mem.spectra)
        if (!b.reserve(l.doubles)) return false;
    while (mem.workers.size() < static_cast<std::size_t>(threads))
        mem.workers.push_back(std::make_unique<WorkerBuffers>());
    const std::size_t chunk = static_cast<std::size_t>(std::max(kChunkCandidates, p.vy));
    const int qArrays = p.withSII ? (p.qSplit ? 2 : 1) : 0;
    for (int a = 0; a < threads; ++a) {
        WorkerBuffers& w = *mem.workers[a];
        for (int b : {int{WorkerBuffers::kB}, int{WorkerBuffers::kG}, int{WorkerBuffers::kR}})
            if ((!p.grey || b != WorkerBuffers::kR) && !w.buf[b].reserve(l.doubles)) return false;
        if (p.stiSplit && !w.buf[WorkerBuffers::kSI].reserve(l.doubles)) return false;
        for (int q = 0; q < qArrays; ++q)
            if (!w.buf[WorkerBuffers::kQ + q].reserve(l.doubles)) return false;
        w.si.resize(chunk);
        w.sti.resize(chunk);
        if (p.withSII) w.sii.resize(chunk);
    }
    const Plans* plans = plansFor(p.fx, p.fy);
    if (!plans) return false;

    TileRun run{p,  l,  plans->forward, plans->inverse, t, templateSide(t), img, nx, ny, {}, sink, direct};
    for (int a = 0; a < 4; ++a) run.spectra[a] = mem.spectra[a].data();

    // The template's spectra, once for all tiles (of a summed template: its one array and m).
    parallelFor(std::min(threads, 4), 4, [&](int a) {
        if (p.grey && (a == 1 || a == 2)) return;
        double* buf = mem.spectra[a].data();
        fillTemplate(t, l, run.side.oT, a, buf);
        fftw_execute_dft_r2c(run.forward, buf, reinterpret_cast<fftw_complex*>(buf));
    });
    parallelWorkers(threads, tiles, [&](int k, int worker) { run.sumTile(k, *mem.workers[worker], worker); });
    m_directTiles = run.directTiles;
    return true;
}

}  // namespace zeprin::internal
