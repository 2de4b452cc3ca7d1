// What the template search keeps between passes: the prepared template and image samples,
// the buffers of the window sums and of the transform method, and the options. Memory is
// taken as the pictures need it and kept for the next pass. Also how the sums are taken: the
// results are the same exact integers with any method, level or number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/FftSums.h"
#include "engine/Planes.h"
#include "engine/SearchKernels.h"
#include "engine/SearchOptions.h"

namespace zeprin::internal {

class SearchWorkspace {
public:
    SearchWorkspace();
    ~SearchWorkspace();
    SearchWorkspace(const SearchWorkspace&) = delete;
    SearchWorkspace& operator=(const SearchWorkspace&) = delete;

    SearchOptions options;

    // Template samples on the lattice of the given step (0, step, 2 step, ... in each axis);
    // pixels with S of 765 or more (pure white) are not counted. summed: for a grey image
    // (PreparedTemplate::summed).
    PreparedTemplate prepareTemplate(const PlaneView& tp, int step, bool summed = false);

    // The image on the lattice of the given step from (x0, y0), cols × rows samples: sample
    // (u, v) is image pixel (x0 + u × step, y0 + v × step). The planes themselves for step 1
    // where the image has them, a compact copy otherwise (of one plane for a grey image).
    ImageArrays latticeImage(const PlaneView& img, int step, std::int64_t x0, std::int64_t y0, int cols, int rows);

    // Window sums of every candidate, handed to sink in blocks by workers numbered below
    // threadCount(), each block's cells apart from every other's. The transform method is
    // considered for candidates in steps of 1.
    void sums(const PreparedTemplate& t, const ImageArrays& img, const Candidates& c, bool withSII,
              const SumsSink& sink);

    // How the last call of sums() went: Direct or Fft, the vector level of the direct kernel,
    // and the threads it used.
    SumsMethod lastMethod() const { return m_lastMethod; }
    SimdLevel lastLevel() const { return m_lastLevel; }
    int lastThreads() const { return m_lastThreads; }
    // Tiles of the last run of the transform method that were summed directly instead.
    int lastDirectTiles() const { return m_fft.lastDirectTiles(); }

    int threadCount() const;

    // A second workspace, for work done beside this one's (the second template's precise fit
    // while the first's runs): made when first asked for, and kept with its buffers.
    SearchWorkspace& companion();

private:
    struct DirectBuffers {
        std::vector<std::int64_t> si, sii, sti;
    };

    // Sums a block of candidates directly, a few columns at a time, and hands it on.
    void directBlock(SimdLevel level, const PreparedTemplate& t, const ImageArrays& img, const Candidates& c, int i0,
                     int ni, int j0, int nj, bool withSII, int worker, const SumsSink& sink);

    std::vector<std::int16_t> m_tB, m_tG, m_tR, m_tM;
    std::vector<std::int32_t> m_lo, m_hi;
    std::vector<std::int16_t> m_iB, m_iG, m_iR;
    std::vector<DirectBuffers> m_direct;
    FftSums m_fft;
    SumsMethod m_lastMethod = SumsMethod::Auto;
    SimdLevel m_lastLevel = SimdLevel::Auto;
    int m_lastThreads = 0;
    std::unique_ptr<SearchWorkspace> m_companion;
};

}  // namespace zeprin::internal
