#include "measure/SearchWorkspace.h"

#include <algorithm>
#include <thread>

#include "measure/FftSums.h"
#include "measure/WhiteMask.h"
#include "record/ImageProc.h"

namespace zeprin {
namespace {


// What one step of the direct kernels costs in the transform's work units (about 0.3 ns each
// on a 2024 AMD EPYC); measured with the benchmarks' forced methods. The choice only moves
// the speed, never the result.
constexpr double kDirectStepCost[] = {0, 4, 7, 10};  // Auto, Scalar, Avx2, Avx512

// Below this much direct work (a few milliseconds) a second thread costs more than it saves,
// more so on a busy machine where it may wait for a core.
constexpr double kThreadMinSteps = 1000000;

}  // namespace

SearchWorkspace::SearchWorkspace()
    : m_tB(kTemplatePlaneSize),
      m_tG(kTemplatePlaneSize),
      m_tR(kTemplatePlaneSize),
      m_tM(kTemplatePlaneSize),
      m_lo(kTemplateMaxWidth),
      m_hi(kTemplateMaxWidth),
      m_iB(kImagePlaneSize / 4),
      m_iG(kImagePlaneSize / 4),
      m_iR(kImagePlaneSize / 4),
      m_si(kImagePlaneSize),
      m_sii(kImagePlaneSize),
      m_sti(kImagePlaneSize),
      m_fft(std::make_unique<FftSums>()) {}

SearchWorkspace::~SearchWorkspace() = default;

int SearchWorkspace::threadCount() const {
    if (options.threads > 0) return options.threads;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

PreparedTemplate SearchWorkspace::prepareTemplate(const std::int16_t* S, const std::int16_t* B,
                                                  const std::int16_t* G, const std::int16_t* R, int w, int h,
                                                  int step) {
    PreparedTemplate t;
    // A pitch may be as large as an int holds: round up in 64 bits.
    t.w = w > 0 ? static_cast<int>((std::int64_t{w} + step - 1) / step) : 0;
    t.h = h > 0 ? static_cast<int>((std::int64_t{h} + step - 1) / step) : 0;
    t.stride = t.h;
    for (int a = 0; a < t.w; ++a) {
        const int src = a * step * kPlaneStride;
        const int dst = a * t.stride;
        int lo = t.h, hi = 0;
        for (int b = 0; b < t.h; ++b) {
            const int k = src + b * step;
            const bool counted = S[k] < kWhiteSum;
            m_tB[dst + b] = counted ? B[k] : 0;
            m_tG[dst + b] = counted ? G[k] : 0;
            m_tR[dst + b] = counted ? R[k] : 0;
            m_tM[dst + b] = counted ? -1 : 0;
            if (counted) {
                lo = std::min(lo, b);
                hi = b + 1;
            }
        }
        m_lo[a] = lo;
        m_hi[a] = hi;
    }
    t.B = m_tB.data();
    t.G = m_tG.data();
    t.R = m_tR.data();
    t.M = m_tM.data();
    t.lo = m_lo.data();
    t.hi = m_hi.data();
    return t;
}

ImageArrays SearchWorkspace::latticeImage(const std::int16_t* B, const std::int16_t* G, const std::int16_t* R,
                                          int step, int cols, int rows) {
    if (step == 1) return ImageArrays{B, G, R, kPlaneStride};
    for (int u = 0; u < cols; ++u) {
        const int src = u * step * kPlaneStride;
        const int dst = u * rows;
        for (int v = 0; v < rows; ++v) {
            m_iB[dst + v] = B[src + v * step];
            m_iG[dst + v] = G[src + v * step];
            m_iR[dst + v] = R[src + v * step];
        }
    }
    return ImageArrays{m_iB.data(), m_iG.data(), m_iR.data(), rows};
}

void SearchWorkspace::sums(const PreparedTemplate& t, const ImageArrays& img, const Candidates& c, bool withSII) {
    const SumsOut out{m_si.data(), withSII ? m_sii.data() : nullptr, m_sti.data()};
    const int threads = threadCount();
    const SimdLevel level = resolveSimd(options.simd);
    const double direct = directWork(level, t, c);

    const bool wholeLattice = c.x0 == 0 && c.y0 == 0 && c.dx == 1 && c.dy == 1;
    bool fft = false;
    if (wholeLattice && options.method == SumsMethod::Fft) fft = true;
    if (wholeLattice && options.method == SumsMethod::Auto)
        fft = FftSums::work(t, c.nx, c.ny, withSII) < direct * kDirectStepCost[static_cast<int>(level)];
    if (fft && m_fft->run(t, img, c.nx, c.ny, threads, out)) {
        m_lastMethod = SumsMethod::Fft;
        return;
    }

    m_lastMethod = SumsMethod::Direct;
    const int parts = std::max(1, std::min({threads, c.nx, static_cast<int>(direct / kThreadMinSteps) + 1}));
    if (parts == 1) {
        directSums(level, t, img, c, 0, c.nx, out);
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(parts - 1);
    for (int p = 1; p < parts; ++p)
        pool.emplace_back([&, p] {
            directSums(level, t, img, c, c.nx * p / parts, c.nx * (p + 1) / parts, out);
        });
    directSums(level, t, img, c, 0, c.nx / parts, out);
    for (auto& th : pool) th.join();
}

}  // namespace zeprin
