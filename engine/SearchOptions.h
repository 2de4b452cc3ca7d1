// How the template search computes: threads, the method and vector level of the window sums,
// and every threshold that chooses between them. None of them changes a result; tests force
// each choice through them.
#pragma once

#include <cstdint>

namespace zeprin::internal {

enum class SumsMethod { Auto, Direct, Fft };
enum class SimdLevel { Auto, Scalar, Avx2, Avx512 };

struct SearchOptions {
    int threads = 0;  // 0: one per processor core
    SumsMethod method = SumsMethod::Auto;
    SimdLevel simd = SimdLevel::Auto;

    // Work below which a loop gets no further thread, per thread: a second thread costs more
    // than it saves below it, more so on a busy machine where it may wait for a core.
    double directStepsPerThread = 1000000;   // vector steps of the direct sums (a few ms)
    double fftPointsPerThread = 150000;      // transform points

    // Largest transform tile in points: the buffers of one tile stay in the caches, and the
    // memory of the transform method stays small beside the image's own.
    std::int64_t fftMaxTilePoints = std::int64_t{1} << 19;
    // A tile shape to use instead of the cheapest (both powers of two; 0 for the choice).
    int fftTileWidth = 0;
    int fftTileHeight = 0;

    // What one step of the direct kernels costs in the transform's work units, by level
    // (scalar, AVX2, AVX-512); measured with the benchmarks' forced methods. Only the speed
    // depends on it.
    double directStepCost[3] = {4, 7, 10};
};

}  // namespace zeprin::internal
