// Window sums of a whole candidate lattice through correlation by FFT (FFTW, double precision).
// The sums are integers; each correlation is rounded back to them only when a bound on the
// rounding error of the transforms, taken before anything is computed, stays below one half,
// so the result is exactly what the direct sums give.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "measure/SearchKernels.h"

namespace zeprin {

class FftSums {
public:
    FftSums();
    ~FftSums();
    FftSums(const FftSums&) = delete;
    FftSums& operator=(const FftSums&) = delete;

    // Sums of every candidate (i, j), 0 <= i < nx, 0 <= j < ny, whose window starts at image
    // sample (i, j); the image arrays hold at least nx + t.w - 1 columns of ny + t.h - 1 rows.
    // Image samples must lie in 0 to 255 (the planes of 24-bit bitmaps). False when the error
    // bound does not hold for these inputs, when a sample lies outside that range, or when a
    // computed value strays from its whole number (which the bound rules out): the caller
    // then takes the sums directly, and whatever run wrote is overwritten.
    bool run(const PreparedTemplate& t, const ImageArrays& img, int nx, int ny, int threads, SumsOut out);

    // Work of run in transform-point units (for choosing between the methods).
    static double work(const PreparedTemplate& t, int nx, int ny, bool withSII);

    // The bound of the last run's worst correlation, in units of the sums (for tests).
    double lastBound() const { return m_lastBound; }

private:
    struct Plans;
    Plans& plansFor(int fx, int fy);

    static constexpr int kBuffers = 10;
    double* m_buf[kBuffers] = {};
    std::size_t m_bufDoubles = 0;
    std::map<std::pair<int, int>, std::unique_ptr<Plans>> m_plans;
    double m_lastBound = 0;
};

}  // namespace zeprin
