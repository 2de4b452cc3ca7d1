// How far a correlation computed with power-of-two FFTs in double precision can stray from
// its exact value: the transform method rounds each output to the nearest integer, which is
// the exact sum wherever this bound stays below one half.
#pragma once

#include <cstdint>

namespace zeprin::internal {

// One correlation corr(x, y)[k] = sum over p of x[p] × y[p + k] of a template array x with
// an image array y.
struct CorrelationTerms {
    double xL1 = 0;   // sum of |x|
    double xL2 = 0;   // square root of the sum of x²
    double yMax = 0;  // largest |y|
};

bool isPowerOfTwo(std::int64_t n);

// Bound on the error of every output of corr(x, y) computed as the inverse transform of
// conj(X) × Y, with X and Y the forward transforms of x and y zero-padded to fx × fy (both
// powers of two) and y nonzero at no more than `points` samples. For a correlation that sums
// several such products before one inverse transform, the sum of their bounds holds.
// Infinite when fx or fy is not a power of two: no bound is proven for other sizes.
double correlationErrorBound(int fx, int fy, double points, const CorrelationTerms& c);

}  // namespace zeprin::internal
