/*
 * Samples the template and the image onto a common lattice and spreads their window sums over
 * threads. A caller runs prepareTemplate and latticeImage, then gives both results to sums, which
 * picks the transform or the direct kernels and hands finished blocks to the sink. The returned
 * structs point into this workspace's buffers or the image's own planes, so a later call of the
 * same method may overwrite what an earlier one returned. Buffers grow when needed and are never
 * shrunk here.
 */
#include "engine/SearchWorkspace.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "engine/Parallel.h"
#include "engine/WhiteMask.h"

namespace zeprin::internal {
namespace {

// Candidates summed directly at once: their sums stay in the caches.
constexpr int kBlockCandidates = 16384;

// A block has at least one column: 100 candidates per column give 163 columns, while more than
// 16384 give 1, a block larger than kBlockCandidates for which sums sizes the buffers.
int columnsPerBlock(int nj) { return std::max(1, kBlockCandidates / std::max(1, nj)); }

}  // namespace

SearchWorkspace::SearchWorkspace() = default;
SearchWorkspace::~SearchWorkspace() = default;

int SearchWorkspace::threadCount() const {
    if (options.threads > 0) return options.threads;
    // hardware_concurrency may return 0 when the count is unknown; at least one thread is needed.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

SearchWorkspace& SearchWorkspace::companion() {
    // The companion starts with default options; those of this workspace are not copied to it.
    if (!m_companion) m_companion = std::make_unique<SearchWorkspace>();
    return *m_companion;
}

// The step must be at least 1, as it divides the size. Rounding up keeps the last sample that
// still lies inside: width 10 at step 4 gives w = 3, for x = 0, 4 and 8.
PreparedTemplate SearchWorkspace::prepareTemplate(const PlaneView& tp, int step, bool summed) {
    PreparedTemplate t;
    // A pitch may be as large as an int holds: round up in 64 bits.
    t.w = tp.width > 0 ? static_cast<int>((std::int64_t{tp.width} + step - 1) / step) : 0;
    t.h = tp.height > 0 ? static_cast<int>((std::int64_t{tp.height} + step - 1) / step) : 0;
    t.stride = t.h;
    t.summed = summed;
    const std::size_t size = static_cast<std::size_t>(t.w) * static_cast<std::size_t>(t.h);
    for (auto* v : {&m_tB, &m_tG, &m_tR, &m_tM})
        if ((!summed || (v != &m_tG && v != &m_tR)) && v->size() < size) v->resize(size);
    // Each buffer on its own: a refused allocation may leave one grown and the next not.
    for (auto* v : {&m_lo, &m_hi})
        if (v->size() < static_cast<std::size_t>(t.w)) v->resize(t.w);
    for (int a = 0; a < t.w; ++a) {
        const std::int64_t src = tp.index(std::int64_t{a} * step, 0);
        const std::int64_t dst = a * t.stride;
        // These start values leave lo >= hi in a column without counted pixels, so the kernels
        // skip it. Counted rows 2, 3 and 6 give the span [2, 7); rows 4 and 5 inside it are left
        // out by M.
        int lo = t.h, hi = 0;
        for (int b = 0; b < t.h; ++b) {
            const std::int64_t k = src + std::int64_t{b} * step;
            const bool counted = tp.sum(k) < kWhiteSum;
            if (summed) {
                // The sum of three samples is at most 765 and fits 16 bits.
                m_tB[dst + b] = static_cast<std::int16_t>(counted ? tp.B[k] + tp.G[k] + tp.R[k] : 0);
            } else {
                m_tB[dst + b] = counted ? tp.B[k] : 0;
                m_tG[dst + b] = counted ? tp.G[k] : 0;
                m_tR[dst + b] = counted ? tp.R[k] : 0;
            }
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
    t.G = summed ? nullptr : m_tG.data();
    t.R = summed ? nullptr : m_tR.data();
    t.M = m_tM.data();
    t.lo = m_lo.data();
    t.hi = m_hi.data();
    return t;
}

ImageArrays SearchWorkspace::latticeImage(const PlaneView& img, int step, std::int64_t x0, std::int64_t y0, int cols,
                                          int rows) {
    const bool grey = img.grey();
    // Only planes with step 1 can be used in place. The pointers are moved to (x0, y0) so that
    // sample (0, 0) is at index 0, while the stride stays the image's own; the result is valid
    // only as long as those planes are.
    if (step == 1 && !img.rows) {
        const std::int64_t at = img.index(x0, y0);
        return ImageArrays{img.B + at, img.G + at, img.R + at, img.stride, grey};
    }
    const std::size_t size = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);
    for (auto* v : {&m_iB, &m_iG, &m_iR})
        if ((!grey || v == &m_iB) && v->size() < size) v->resize(size);
    if (img.rows) {
        // Rows of bytes into columns, a band of rows at a time so that the rows read and the
        // columns written stay in the caches.
        constexpr int kBand = 64;
        const int c = img.rowChannels;
        for (int v0 = 0; v0 < rows; v0 += kBand) {
            const int v1 = std::min(rows, v0 + kBand);
            for (int u = 0; u < cols; ++u) {
                // The offset within a row is in bytes, so the pixel position is multiplied by the
                // channel count: x0 = 10, u = 3, step 2 and 3 channels give 48.
                const std::int64_t x = (x0 + std::int64_t{u} * step) * c;
                const std::int64_t dst = std::int64_t{u} * rows;
                if (grey) {
                    for (int v = v0; v < v1; ++v) m_iB[dst + v] = img.rows[y0 + std::int64_t{v} * step][x];
                    continue;
                }
                for (int v = v0; v < v1; ++v) {
                    // The three bytes of a pixel are read in the order B, G, R.
                    const std::uint8_t* p = img.rows[y0 + std::int64_t{v} * step] + x;
                    m_iB[dst + v] = p[0];
                    m_iG[dst + v] = p[1];
                    m_iR[dst + v] = p[2];
                }
            }
        }
        // G and R repeat B rather than being null, so sums can offset all three pointers alike.
        // The stride of the copy is rows, without gaps between columns.
        if (grey) return ImageArrays{m_iB.data(), m_iB.data(), m_iB.data(), rows, true};
        return ImageArrays{m_iB.data(), m_iG.data(), m_iR.data(), rows, false};
    }
    for (int u = 0; u < cols; ++u) {
        const std::int64_t src = img.index(x0 + std::int64_t{u} * step, y0);
        const std::int64_t dst = std::int64_t{u} * rows;
        for (int v = 0; v < rows; ++v) {
            const std::int64_t k = src + std::int64_t{v} * step;
            m_iB[dst + v] = img.B[k];
            if (grey) continue;
            m_iG[dst + v] = img.G[k];
            m_iR[dst + v] = img.R[k];
        }
    }
    if (grey) return ImageArrays{m_iB.data(), m_iB.data(), m_iB.data(), rows, true};
    return ImageArrays{m_iB.data(), m_iG.data(), m_iR.data(), rows, false};
}

// Uses only the buffers of the given worker, so two calls running at once must have different
// worker numbers. The next slice overwrites the same buffers, so the sink has to use or copy a
// block before it returns.
void SearchWorkspace::directBlock(SimdLevel level, const PreparedTemplate& t, const ImageArrays& img,
                                  const Candidates& c, int i0, int ni, int j0, int nj, bool withSII, int worker,
                                  const SumsSink& sink) {
    DirectBuffers& buf = m_direct[worker];
    const int columns = columnsPerBlock(nj);
    // The origin moves to the block's first candidate: x0 = 8, dx = 4 and i0 = 10 start it at 48.
    // The kernel then counts from 0, and the sink gets i0 + a, the number in the whole set.
    const Candidates sub{c.x0 + i0 * c.dx, c.dx, ni, c.y0 + j0 * c.dy, c.dy, nj};
    for (int a = 0; a < ni; a += columns) {
        const int na = std::min(columns, ni - a);
        directSums(level, t, img, sub, a, a + na,
                   SumsOut{buf.si.data(), withSII ? buf.sii.data() : nullptr, buf.sti.data()});
        sink(SumsBlock{i0 + a, na, j0, nj, buf.si.data(), withSII ? buf.sii.data() : nullptr, buf.sti.data()},
             worker);
    }
}

void SearchWorkspace::sums(const PreparedTemplate& t, const ImageArrays& img, const Candidates& c, bool withSII,
                           const SumsSink& sink) {
    if (c.nx < 1 || c.ny < 1) return;
    // A summed template has no G and R to read for a colour image, and an unsummed one would give
    // a grey image the STI of its B plane alone.
    if (t.summed != img.grey) throw std::logic_error("a grey image is summed with a summed template only");
    const int maxThreads = threadCount();
    const SimdLevel level = resolveSimd(options.simd);
    const double direct = directWork(level, t, c);

    // Every worker's direct buffers, before any sum is taken: the transform method falls
    // back on them tile by tile.
    if (m_direct.size() < static_cast<std::size_t>(maxThreads)) m_direct.resize(maxThreads);
    // Normally a block holds at most 16384 candidates, but a single column longer than that is
    // still one block, so the buffers must hold ny.
    const std::size_t block = static_cast<std::size_t>(std::max(kBlockCandidates, c.ny));
    for (int w = 0; w < maxThreads; ++w) {
        DirectBuffers& b = m_direct[w];
        for (auto* v : {&b.si, &b.sti})
            if (v->size() < block) v->resize(block);
        if (withSII && b.sii.size() < block) b.sii.resize(block);
    }
    m_lastLevel = level;

    if (c.dx == 1 && c.dy == 1 && options.method != SumsMethod::Direct) {
        const std::optional<FftPlan> plan = FftSums::plan(t, c.nx, c.ny, withSII, options);
        // The costs start at Scalar, which follows Auto in the enum, hence the - 1. The level is
        // already resolved, so the index cannot be negative.
        const double stepCost = options.directStepCost[static_cast<int>(level) - 1];
        // Forcing Fft skips the comparison but still needs a plan. Otherwise both costs are
        // brought to the same units: 1000000 direct steps on AVX2 at cost 7 lose to a transform of
        // less than 7000000.
        if (plan && (options.method == SumsMethod::Fft || plan->work < direct * stepCost)) {
            const double points = static_cast<double>(plan->fx) * plan->fy * plan->tilesX * plan->tilesY;
            const int threads =
                threadsFor(maxThreads, std::int64_t{plan->tilesX} * plan->tilesY, points, options.fftPointsPerThread);
            // The candidates in image arrays that start at the first one.
            const std::int64_t first = img.stride * c.x0 + c.y0;
            const ImageArrays at{img.B + first, img.G + first, img.R + first, img.stride, img.grey};
            // The fallback gets img and c, not the shifted arrays, because directBlock adds the
            // origin of c itself; with the shifted ones it would count twice.
            const DirectBlock fallback = [&](int i0, int ni, int j0, int nj, int worker) {
                directBlock(level, t, img, c, i0, ni, j0, nj, withSII, worker, sink);
            };
            // When run returns false, control drops to the direct loop below, which covers every
            // candidate.
            if (m_fft.run(*plan, t, at, c.nx, c.ny, threads, sink, fallback)) {
                m_lastMethod = SumsMethod::Fft;
                m_lastThreads = threads;
                return;
            }
        }
    }

    m_lastMethod = SumsMethod::Direct;
    const int columns = columnsPerBlock(c.ny);
    // Rounded up, so the last block may be narrower: nx = 500 and ny = 100 give blocks of 163
    // columns, 4 in all, the last with 11.
    const int blocks = (c.nx + columns - 1) / columns;
    const int threads = threadsFor(maxThreads, blocks, direct, options.directStepsPerThread);
    m_lastThreads = threads;
    parallelWorkers(threads, blocks, [&](int k, int worker) {
        const int i0 = k * columns;
        directBlock(level, t, img, c, i0, std::min(columns, c.nx - i0), 0, c.ny, withSII, worker, sink);
    });
}

}  // namespace zeprin::internal
