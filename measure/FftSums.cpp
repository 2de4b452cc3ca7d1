#include "measure/FftSums.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "measure/Parallel.h"
#include "record/ImageProc.h"

namespace zeprin {
namespace {

// FFTW's planner is not reentrant; executing a plan is.
std::mutex& plannerMutex() {
    static std::mutex m;
    return m;
}

bool goodFactors(int n) {
    for (int p : {2, 3, 5, 7})
        while (n % p == 0) n /= p;
    return n == 1;
}

// The smallest length of at least n that FFTW transforms with its fast small-prime codelets.
int goodSize(int n, bool even) {
    int m = std::max(n, 1);
    while (!goodFactors(m) || (even && m % 2)) ++m;
    return m;
}

int ceilLog2(int n) {
    int l = 0;
    while ((1 << l) < n) ++l;
    return l;
}

// Image-side arrays, each centred by a fixed offset so that its magnitude, and with it the
// bound below, is as small as the value range allows. S = B + G + R is never transformed:
// its spectrum is the sum of the colours' spectra (offset 3 × 128). Q = B² + G² + R² (up to
// 195,075) is split into its high and low 9 bits when its correlation would not meet the
// bound whole.
enum ImageArray { kB, kG, kR, kS, kQ, kQh, kQl };
constexpr int kImageOffset[] = {128, 128, 128, 384, 97538, 191, 256};
constexpr int kImageMax[] = {128, 128, 128, 384, 97538, 191, 256};  // largest |value - offset|

// Spectrum products; x is conjugated (correlation, not convolution). Each output bin is
// written after its inputs at the same bin were read, so an output may replace an input.
void colourProducts(std::size_t bins, double* const* x, double* const* y, bool split, double* si) {
    const double *xb = x[0], *xg = x[1], *xr = x[2], *xm = x[3];
    double *yb = y[0], *yg = y[1], *yr = y[2];
    for (std::size_t f = 0; f < 2 * bins; f += 2) {
        const double br = yb[f], bi = yb[f + 1], gr = yg[f], gi = yg[f + 1], rr = yr[f], ri = yr[f + 1];
        const double sr = br + gr + rr, sj = bi + gi + ri;
        si[f] = xm[f] * sr + xm[f + 1] * sj;
        si[f + 1] = xm[f] * sj - xm[f + 1] * sr;
        const double pbr = xb[f] * br + xb[f + 1] * bi, pbi = xb[f] * bi - xb[f + 1] * br;
        const double pgr = xg[f] * gr + xg[f + 1] * gi, pgi = xg[f] * gi - xg[f + 1] * gr;
        const double prr = xr[f] * rr + xr[f + 1] * ri, pri = xr[f] * ri - xr[f + 1] * rr;
        if (split) {
            yb[f] = pbr, yb[f + 1] = pbi;
            yg[f] = pgr, yg[f + 1] = pgi;
            yr[f] = prr, yr[f + 1] = pri;
        } else {
            yb[f] = pbr + pgr + prr;
            yb[f + 1] = pbi + pgi + pri;
        }
    }
}

void maskProduct(std::size_t bins, const double* xm, double* y) {
    for (std::size_t f = 0; f < 2 * bins; f += 2) {
        const double re = xm[f] * y[f] + xm[f + 1] * y[f + 1];
        const double im = xm[f] * y[f + 1] - xm[f + 1] * y[f];
        y[f] = re;
        y[f + 1] = im;
    }
}

}  // namespace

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

FftSums::~FftSums() {
    m_plans.clear();
    for (double* b : m_buf) fftw_free(b);
}

FftSums::Plans& FftSums::plansFor(int fx, int fy) {
    // Made whole before it is stored: an allocation refused on the way leaves no empty entry
    // for the destructor to trip over.
    if (auto found = m_plans.find({fx, fy}); found != m_plans.end()) return *found->second;
    auto p = std::make_unique<Plans>();
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        auto* c = reinterpret_cast<fftw_complex*>(m_buf[0]);
        p->forward = fftw_plan_dft_r2c_2d(fx, fy, m_buf[0], c, FFTW_ESTIMATE);
        p->inverse = fftw_plan_dft_c2r_2d(fx, fy, c, m_buf[0], FFTW_ESTIMATE);
    }
    auto& slot = m_plans[{fx, fy}];
    slot = std::move(p);
    return *slot;
}

double FftSums::work(const PreparedTemplate& t, int nx, int ny, bool withSII) {
    const double fx = goodSize(nx + t.w - 1, false), fy = goodSize(ny + t.h - 1, true);
    const double transforms = withSII ? 11 : 9;
    return transforms * fx * fy * std::log2(fx * fy) + 12 * fx * fy;
}

bool FftSums::run(const PreparedTemplate& t, const ImageArrays& img, int nx, int ny, int threads, SumsOut out) {
    const int regionW = nx + t.w - 1, regionH = ny + t.h - 1;
    const int fx = goodSize(regionW, false), fy = goodSize(regionH, true);
    const int rowStride = 2 * (fy / 2 + 1);
    const std::size_t doubles = static_cast<std::size_t>(fx) * rowStride;
    const bool withSII = out.sii != nullptr;

    // Template side: n counted samples, their sums, and the arrays m × (T - oT) and m.
    std::int64_t n = 0, st = 0;
    for (int a = 0; a < t.w; ++a)
        for (int b = t.lo[a]; b < t.hi[a]; ++b) {
            const int k = a * t.stride + b;
            if (!t.M[k]) continue;
            n += 1;
            st += t.B[k] + t.G[k] + t.R[k];
        }
    const std::int64_t oT = n ? (st + 3 * n / 2) / (3 * n) : 0;
    double x1[4] = {0, 0, 0, static_cast<double>(n)};  // ||x||_1 of each template array
    for (int a = 0; a < t.w; ++a)
        for (int b = t.lo[a]; b < t.hi[a]; ++b) {
            const int k = a * t.stride + b;
            if (!t.M[k]) continue;
            x1[0] += std::abs(t.B[k] - oT);
            x1[1] += std::abs(t.G[k] - oT);
            x1[2] += std::abs(t.R[k] - oT);
        }

    // Error bound of one correlation of template array x with image array y, after Higham's
    // analysis of Cooley-Tukey transforms (Accuracy and Stability of Numerical Algorithms,
    // section 24.1): each level of a transform of 2^L points adds at most eta ≈ 6.7 u relative
    // error in the 2-norm; eta = 8 u per level of each dimension's next power of two is used
    // here. With delta = L eta / (1 - L eta), the two forward transforms, the products and
    // the inverse transform together err by at most about 3.2 delta ||x||_1 ||y||_2 in every
    // output (||x||_2 <= ||x||_1, Young's inequality for the inverse); 8 delta is taken, and
    // 2 u ||x||_1 |y|max for the final scaling by 1 / N.
    const double u = std::ldexp(1.0, -53);
    const double levels = ceilLog2(fx) + ceilLog2(fy);
    const double eta = 8 * u;
    const double delta = levels * eta / (1 - levels * eta);
    const double region = std::sqrt(static_cast<double>(regionW) * regionH);
    auto bound = [&](int x, ImageArray y) {
        return (8 * delta * region * kImageMax[y] + 2 * u * kImageMax[y]) * x1[x];
    };
    const double stiWhole = bound(0, kB) + bound(1, kG) + bound(2, kR);
    const bool stiSplit = stiWhole >= 0.5;
    const double stiBound = stiSplit ? std::max({bound(0, kB), bound(1, kG), bound(2, kR)}) : stiWhole;
    const bool qSplit = withSII && bound(3, kQ) >= 0.5;
    const double siiBound = !withSII ? 0 : qSplit ? std::max(bound(3, kQh), bound(3, kQl)) : bound(3, kQ);
    m_lastBound = std::max({stiBound, bound(3, kS), siiBound});
    if (m_lastBound >= 0.5) return false;

    if (!m_buf[0]) {
        // Once, for the largest lattice an image can have: transforms of at most 800 × 600.
        m_bufDoubles = static_cast<std::size_t>(goodSize(kImageMaxWidth, false)) *
                       (2 * (goodSize(kImageMaxHeight, true) / 2 + 1));
        for (double*& b : m_buf) b = fftw_alloc_real(m_bufDoubles);
    }
    for (double* b : m_buf)
        if (!b) return false;  // out of memory: the direct sums need none of this
    if (doubles > m_bufDoubles) return false;
    Plans& plans = plansFor(fx, fy);

    // Buffers: template B, G, R, mask; image B, G, R; SI's product; Q or its two parts.
    ImageArray images[6] = {kB, kG, kR, kS, kQh, kQl};
    int nImages = 4;
    if (withSII && qSplit) nImages = 6;
    if (withSII && !qSplit) images[nImages++] = kQ;
    auto transformed = [&](int m) { return images[m] != kS; };
    double** xBuf = m_buf;      // template arrays B, G, R, mask
    double** yBuf = m_buf + 4;  // image arrays in the order of `images`
    if (static_cast<double>(fx) * fy < 150000) threads = 1;  // threads cost more than they save

    // Phase 1: fill and transform every array. Samples outside 0 to 255 would void the bound.
    std::atomic<bool> inRange{true};
    parallelFor(threads, 4 + nImages, [&](int task) {
        if (task >= 4 && !transformed(task - 4)) return;
        double* buf = task < 4 ? xBuf[task] : yBuf[task - 4];
        if (task < 4) {
            std::fill(buf, buf + doubles, 0.0);
            const std::int16_t* src = task == 0 ? t.B : task == 1 ? t.G : task == 2 ? t.R : nullptr;
            for (int a = 0; a < t.w; ++a) {
                double* row = buf + static_cast<std::size_t>(a) * rowStride;
                for (int b = t.lo[a]; b < t.hi[a]; ++b) {
                    const int k = a * t.stride + b;
                    if (t.M[k]) row[b] = src ? static_cast<double>(src[k] - oT) : 1.0;
                }
            }
        } else {
            const ImageArray kind = images[task - 4];
            std::fill(buf + static_cast<std::size_t>(regionW) * rowStride, buf + doubles, 0.0);
            const int off = kImageOffset[kind];
            for (int uCol = 0; uCol < regionW; ++uCol) {
                double* row = buf + static_cast<std::size_t>(uCol) * rowStride;
                const std::int64_t col = std::int64_t{uCol} * img.stride;
                const std::int16_t* pb = img.B + col;
                const std::int16_t* pg = img.G + col;
                const std::int16_t* pr = img.R + col;
                std::fill(row + regionH, row + rowStride, 0.0);
                if (kind == kB) {
                    int lo = 0, hi = 255;
                    for (int v = 0; v < regionH; ++v) {
                        lo = std::min({lo, int{pb[v]}, int{pg[v]}, int{pr[v]}});
                        hi = std::max({hi, int{pb[v]}, int{pg[v]}, int{pr[v]}});
                    }
                    if (lo < 0 || hi > 255) inRange = false;
                }
                switch (kind) {
                    case kB:
                        for (int v = 0; v < regionH; ++v) row[v] = pb[v] - off;
                        break;
                    case kG:
                        for (int v = 0; v < regionH; ++v) row[v] = pg[v] - off;
                        break;
                    case kR:
                        for (int v = 0; v < regionH; ++v) row[v] = pr[v] - off;
                        break;
                    default:
                        for (int v = 0; v < regionH; ++v) {
                            const int q = pb[v] * pb[v] + pg[v] * pg[v] + pr[v] * pr[v];
                            row[v] = (kind == kQ ? q : kind == kQh ? q >> 9 : q & 511) - off;
                        }
                        break;
                }
            }
        }
        fftw_execute_dft_r2c(plans.forward, buf, reinterpret_cast<fftw_complex*>(buf));
    });
    if (!inRange) return false;

    // Phase 2: the products, then the inverse transforms of every output.
    const std::size_t bins = static_cast<std::size_t>(fx) * (fy / 2 + 1);
    // Each product runs over halves of the spectrum, so that two threads share it evenly.
    const std::size_t half = bins / 2;
    parallelFor(threads, 2 * (nImages - 3), [&](int task) {
        const std::size_t first = task % 2 ? half : 0, count = task % 2 ? bins - half : half;
        double* x[4];
        double* y[4];
        for (int k = 0; k < 4; ++k) {
            x[k] = xBuf[k] + 2 * first;
            y[k] = yBuf[k] + 2 * first;
        }
        if (task / 2 == 0)
            colourProducts(count, x, y, stiSplit, y[3]);
        else
            maskProduct(count, x[3], yBuf[3 + task / 2] + 2 * first);
    });
    int outputs[6], nOutputs = 0;  // buffers holding an output
    for (int m = 0; m < nImages; ++m)
        if (m == 0 || m >= 3 || stiSplit) outputs[nOutputs++] = m;
    parallelFor(threads, nOutputs, [&](int task) {
        double* buf = yBuf[outputs[task]];
        fftw_execute_dft_c2r(plans.inverse, reinterpret_cast<fftw_complex*>(buf), buf);
    });

    // Phase 3: round to the exact integers and undo the offsets.
    //   SI  = corr(m, S - oS) + oS n
    //   SII = corr(m, Q - oQ) + oQ n, or 512 (corr(m, Qh - oh) + oh n) + corr(m, Ql - ol) + ol n
    //   STI = sum over colours of corr(m (T - oT), I - oI) + oI ST + oT SI - 3 oT oI n
    const double scale = 1.0 / (static_cast<double>(fx) * fy);
    const std::int64_t oI = kImageOffset[kB];
    constexpr int kMaxParts = 16;
    double worst[kMaxParts] = {};
    const int parts = std::max(1, std::min({threads, nx, kMaxParts}));
    parallelFor(parts, parts, [&](int part) {
        double dev = 0;
        auto whole = [&](const double* buf, int i, int j) {
            const double v = buf[static_cast<std::size_t>(i) * rowStride + j] * scale;
            const double r = std::nearbyint(v);
            dev = std::max(dev, std::fabs(v - r));
            return static_cast<std::int64_t>(r);
        };
        const int i0 = static_cast<int>(std::int64_t{nx} * part / parts);
        const int i1 = static_cast<int>(std::int64_t{nx} * (part + 1) / parts);
        for (int i = i0; i < i1; ++i)
            for (int j = 0; j < ny; ++j) {
                const std::int64_t k = std::int64_t{i} * ny + j;
                const std::int64_t si = whole(yBuf[3], i, j) + kImageOffset[kS] * n;
                std::int64_t rawSti = whole(yBuf[0], i, j);
                if (stiSplit) rawSti += whole(yBuf[1], i, j) + whole(yBuf[2], i, j);
                out.si[k] = si;
                out.sti[k] = rawSti + oI * st + oT * si - 3 * oT * oI * n;
                if (withSII) {
                    if (qSplit)
                        out.sii[k] = 512 * (whole(yBuf[4], i, j) + kImageOffset[kQh] * n) + whole(yBuf[5], i, j) +
                                     kImageOffset[kQl] * n;
                    else
                        out.sii[k] = whole(yBuf[4], i, j) + kImageOffset[kQ] * n;
                }
            }
        worst[part] = dev;
    });
    // Within the bound the typical error is many orders of magnitude below a quarter; a value
    // further from its integer means the transforms misbehaved, and the caller sums directly.
    return *std::max_element(worst, worst + parts) < 0.25;
}

}  // namespace zeprin
