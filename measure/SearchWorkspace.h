// What the template search keeps between passes: the prepared template and image samples,
// the window sums of the candidates, and the transform buffers and plans, all allocated once
// (on the record's first pass) and reused by every later pass. Also how the sums are taken:
// the results are the same exact integers with any method, level or number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "measure/SearchKernels.h"

namespace zeprin {

class FftSums;

enum class SumsMethod { Auto, Direct, Fft };

struct SearchOptions {
    int threads = 0;  // 0: one per processor core
    SumsMethod method = SumsMethod::Auto;
    SimdLevel simd = SimdLevel::Auto;
};

class SearchWorkspace {
public:
    SearchWorkspace();
    ~SearchWorkspace();
    SearchWorkspace(const SearchWorkspace&) = delete;
    SearchWorkspace& operator=(const SearchWorkspace&) = delete;

    SearchOptions options;

    // Template samples on the lattice of the given step (0, step, 2 step, ... in each axis);
    // pixels with S of 765 or more (pure white) are not counted. Samples are 0 to 255.
    PreparedTemplate prepareTemplate(const std::int16_t* S, const std::int16_t* B, const std::int16_t* G,
                                     const std::int16_t* R, int w, int h, int step);

    // The image planes (column stride 600) on the lattice of the given step, cols × rows
    // samples: the planes themselves for step 1, a compact copy otherwise.
    ImageArrays latticeImage(const std::int16_t* B, const std::int16_t* G, const std::int16_t* R, int step, int cols,
                             int rows);

    // Window sums of every candidate, read back with si(), sii() and sti() at i × ny + j. The
    // transform method is considered only for a whole lattice starting at (0, 0) with steps 1.
    void sums(const PreparedTemplate& t, const ImageArrays& img, const Candidates& c, bool withSII);

    const std::int64_t* si() const { return m_si.data(); }
    const std::int64_t* sii() const { return m_sii.data(); }
    const std::int64_t* sti() const { return m_sti.data(); }

    // The method that the last call of sums() used: Direct or Fft.
    SumsMethod lastMethod() const { return m_lastMethod; }
    int threadCount() const;

private:
    std::vector<std::int16_t> m_tB, m_tG, m_tR, m_tM;
    std::vector<std::int32_t> m_lo, m_hi;
    std::vector<std::int16_t> m_iB, m_iG, m_iR;
    std::vector<std::int64_t> m_si, m_sii, m_sti;
    std::unique_ptr<FftSums> m_fft;
    SumsMethod m_lastMethod = SumsMethod::Auto;
};

}  // namespace zeprin
