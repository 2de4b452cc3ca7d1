// Window sums of a block of candidates in steps of one sample through correlation by FFT
// (FFTW, double precision). The block is cut into tiles of power-of-two transforms; each sum
// is rounded back to its integer only where the error bound of the transforms (FftBound.h),
// taken before anything is computed, stays below one half, so the sums are exactly what the
// direct kernels give.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "engine/SearchKernels.h"

namespace zeprin::internal {

// Exact sums of the candidates i0 <= i < i0 + ni, j0 <= j < j0 + nj of a block, each at
// (i - i0) × nj + (j - j0); sii is null when it was not asked for.
struct SumsBlock {
    int i0 = 0, ni = 0, j0 = 0, nj = 0;
    const std::int64_t* si = nullptr;
    const std::int64_t* sii = nullptr;
    const std::int64_t* sti = nullptr;
};

// Receives the blocks of a run; worker is the number of the thread that calls it.
using SumsSink = std::function<void(const SumsBlock& block, int worker)>;
// Sums a block directly and hands it to the sink: for a tile whose computed values do not
// come out as whole numbers (which the bound rules out) or whose samples leave 0 to 255.
using DirectBlock = std::function<void(int i0, int ni, int j0, int nj, int worker)>;

// How one template's candidate block is transformed: the tile shape, and which correlations
// are taken apart because their sum would not meet the bound whole.
struct FftPlan {
    int fx = 0, fy = 0;  // transform size (powers of two)
    int vx = 0, vy = 0;  // candidates per tile along x and y
    int tilesX = 0, tilesY = 0;
    bool withSII = false;
    bool grey = false;      // one image plane against the summed template
    bool stiSplit = false;  // the three colours' STI correlations inverted one by one
    bool qSplit = false;    // SII from the high and the low 9 bits of B² + G² + R²
    double bound = 0;       // the largest error bound of any correlation used
    double work = 0;        // in transform-point units
};

class FftSums {
public:
    FftSums();
    ~FftSums();
    FftSums(const FftSums&) = delete;
    FftSums& operator=(const FftSums&) = delete;

    // The cheapest tile shape whose bound holds for candidates nx × ny (candidate (i, j)'s
    // window starting at image sample (i, j)); none when no shape meets it.
    static std::optional<FftPlan> plan(const PreparedTemplate& t, int nx, int ny, bool withSII,
                                       const SearchOptions& options);

    // The sums of every candidate of the plan, handed to sink in blocks, tiles spread over up
    // to `threads` workers. False, before anything is handed on, when the transforms' memory
    // or plans cannot be had: the caller then sums directly. Image samples must lie in 0 to
    // 255; a tile where one does not is summed directly.
    bool run(const FftPlan& p, const PreparedTemplate& t, const ImageArrays& img, int nx, int ny, int threads,
             const SumsSink& sink, const DirectBlock& direct);

    // Tiles of the last run summed directly instead (for tests).
    int lastDirectTiles() const { return m_directTiles; }

private:
    struct Plans;
    struct Memory;

    const Plans* plansFor(int fx, int fy);

    std::map<std::pair<int, int>, std::unique_ptr<Plans>> m_plans;
    std::unique_ptr<Memory> m_memory;
    int m_directTiles = 0;
};

}  // namespace zeprin::internal
