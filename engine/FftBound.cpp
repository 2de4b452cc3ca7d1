// The bound follows Higham's analysis of the radix-2 Cooley-Tukey FFT (Accuracy and Stability
// of Numerical Algorithms, 2nd ed., theorem 24.2): with computed twiddle factors in error by at
// most mu, a transform of 2^L points computes y = F x with ||dy||_2 <= delta ||y||_2, where
// delta = L eta / (1 - L eta) and eta = mu + gamma_4 (sqrt 2 + mu). A 2-D transform of
// fx × fy points is the product of the butterfly stages of both dimensions, so L is the sum of
// their logarithms. The r2c and c2r transforms are taken to err no more than the complex
// transform of the same size, and FFTW's twiddle factors to be within 2u of the exact ones.
//
// With N = fx fy and ||X||_2 = sqrt(N) ||x||_2, ||X||_inf <= ||x||_1, ||Y||_inf <= ||y||_1:
//   the forward transforms err by dX, dY with ||dX||_2 <= delta sqrt(N) ||x||_2 and
//   ||dY||_2 <= delta sqrt(N) ||y||_2;
//   the spectrum products conj(X^) Y^ then differ from conj(X) Y by at most
//     dP = ||dX||_2 ||y||_1 + ||x||_1 ||dY||_2 + ||dX||_2 ||dY||_2 + 6u ||X^||_inf ||Y^||_2
//   in the 2-norm, 6u covering the rounding of a complex product and of the sums of products;
//   the inverse transform adds delta sqrt(N) ||P^||_2 and propagates dP as sqrt(N) dP; the
//   division by N is exact for a power of two.
// So every output errs by at most (dP + delta ||P^||_2) / sqrt(N), the maximum norm being
// below the 2-norm. ||y||_1 and ||y||_2 are bounded by points × yMax and sqrt(points) × yMax.
#include "engine/FftBound.h"

#include <cmath>
#include <limits>

namespace zeprin::internal {

bool isPowerOfTwo(std::int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

double correlationErrorBound(int fx, int fy, double points, const CorrelationTerms& c) {
    if (!isPowerOfTwo(fx) || !isPowerOfTwo(fy)) return std::numeric_limits<double>::infinity();
    const double u = std::ldexp(1.0, -53);
    const double mu = 2 * u;
    const double gamma4 = 4 * u / (1 - 4 * u);
    const double eta = mu + gamma4 * (std::sqrt(2.0) + mu);
    const double levels = std::log2(static_cast<double>(fx)) + std::log2(static_cast<double>(fy));
    if (levels * eta >= 1) return std::numeric_limits<double>::infinity();
    const double delta = levels * eta / (1 - levels * eta);

    const double rootN = std::sqrt(static_cast<double>(fx) * fy);
    const double yL1 = points * c.yMax;
    const double yL2 = std::sqrt(points) * c.yMax;
    const double dX = delta * rootN * c.xL2;
    const double dY = delta * rootN * yL2;
    const double xHatInf = c.xL1 + dX;
    const double yHatL2 = rootN * yL2 + dY;
    const double dP = dX * yL1 + c.xL1 * dY + dX * dY + 6 * u * xHatInf * yHatL2;
    const double pHat = (1 + 6 * u) * xHatInf * yHatL2;
    return (dP + delta * pHat) / rootN;
}

}  // namespace zeprin::internal
