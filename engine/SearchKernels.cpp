/*
 * Adds up the exact integer window sums of a range of candidate columns. directSums turns the
 * requested level into one the processor can run, then calls a vector kernel or one of four scalar
 * instances, chosen by whether the image is grey and SII is wanted. directWork prices the same
 * work at the same resolved level, so its estimate matches the kernel that would run. No state is
 * kept here; the caller owns the samples and the output arrays.
 */
#include "engine/SearchKernels.h"

namespace zeprin::internal {
namespace {

// The plain kernel: the reference the vector levels are held to, and the fallback. On a grey
// image (kGrey) one plane is summed against the summed template and SI, SII are tripled.
template <bool kWithSII, bool kGrey>
void sumsScalar(const PreparedTemplate& t, const ImageArrays& img, const Candidates& c, int iBegin, int iEnd,
                SumsOut out) {
    for (int i = iBegin; i < iEnd; ++i) {
        // The index is widened before it is multiplied, so a large i × dx cannot overflow an int.
        const std::int64_t cx = c.x0 + std::int64_t{i} * c.dx;
        for (int j = 0; j < c.ny; ++j) {
            const std::int64_t cy = c.y0 + std::int64_t{j} * c.dy;
            std::int64_t si = 0, sii = 0, sti = 0;
            for (int a = 0; a < t.w; ++a) {
                const int lo = t.lo[a], hi = t.hi[a];
                const std::int64_t tcol = a * t.stride;
                const std::int16_t* tb = t.B + tcol;
                const std::int16_t* tm = t.M + tcol;
                // Samples lie column by column, so x is scaled by the stride and y is added: with
                // stride 100, cx = 5, a = 2 and cy = 7 the column starts at 707.
                const std::int64_t col = (cx + a) * img.stride + cy;
                const std::int16_t* ib = img.B + col;
                if constexpr (kGrey) {
                    for (int b = lo; b < hi; ++b) {
                        // STI would survive without this test, as the template is zero at white
                        // pixels, but SI and SII would take in image samples that must not count.
                        if (!tm[b]) continue;
                        si += ib[b];
                        if constexpr (kWithSII) sii += ib[b] * ib[b];
                        sti += tb[b] * ib[b];
                    }
                } else {
                    const std::int16_t* tg = t.G + tcol;
                    const std::int16_t* tr = t.R + tcol;
                    const std::int16_t* ig = img.G + col;
                    const std::int16_t* ir = img.R + col;
                    for (int b = lo; b < hi; ++b) {
                        if (!tm[b]) continue;
                        si += ib[b] + ig[b] + ir[b];
                        if constexpr (kWithSII) sii += ib[b] * ib[b] + ig[b] * ig[b] + ir[b] * ir[b];
                        sti += tb[b] * ib[b] + tg[b] * ig[b] + tr[b] * ir[b];
                    }
                }
            }
            // Rows of output count from iBegin, so a slice fills its buffer from 0: with iBegin 10
            // and ny 5, candidate (11, 2) lands at 7.
            const std::int64_t k = std::int64_t{i - iBegin} * c.ny + j;
            out.si[k] = kGrey ? 3 * si : si;
            if constexpr (kWithSII) out.sii[k] = kGrey ? 3 * sii : sii;
            // STI is not tripled on a grey image because the summed template already holds all
            // three colours: template 1, 2, 3 over image 10 gives 6 × 10 = 60 either way.
            out.sti[k] = sti;
        }
    }
}

bool cpuHas(SimdLevel level) {
    switch (level) {
        case SimdLevel::Avx512:
            // AVX-512F alone has no arithmetic on 16-bit lanes; the BW extension adds it, so both
            // are required.
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
        case SimdLevel::Avx2:
            return __builtin_cpu_supports("avx2");
        default:
            return true;
    }
}

int lanes(SimdLevel level) {
    switch (level) {
        case SimdLevel::Avx512:
            return 32;
        case SimdLevel::Avx2:
            return 16;
        default:
            return 1;
    }
}

}  // namespace

SimdLevel resolveSimd(SimdLevel requested) {
    // The order of the three tests makes the fallback a chain: Auto enters at the top and drops
    // one level at a time. The result is never Auto, which callers rely on when they index by
    // level.
    if (requested == SimdLevel::Auto) requested = SimdLevel::Avx512;
    if (requested == SimdLevel::Avx512 && !cpuHas(SimdLevel::Avx512)) requested = SimdLevel::Avx2;
    if (requested == SimdLevel::Avx2 && !cpuHas(SimdLevel::Avx2)) requested = SimdLevel::Scalar;
    return requested;
}

const char* simdName(SimdLevel level) {
    switch (resolveSimd(level)) {
        case SimdLevel::Avx512:
            return "avx512";
        case SimdLevel::Avx2:
            return "avx2";
        default:
            return "scalar";
    }
}

void directSums(SimdLevel level, const PreparedTemplate& t, const ImageArrays& img, const Candidates& c, int iBegin,
                int iEnd, SumsOut out) {
    switch (resolveSimd(level)) {
        case SimdLevel::Avx512:
            return directSumsAvx512(t, img, c, iBegin, iEnd, out);
        case SimdLevel::Avx2:
            return directSumsAvx2(t, img, c, iBegin, iEnd, out);
        default:
            if (img.grey) {
                if (out.sii) sumsScalar<true, true>(t, img, c, iBegin, iEnd, out);
                else sumsScalar<false, true>(t, img, c, iBegin, iEnd, out);
            } else {
                if (out.sii) sumsScalar<true, false>(t, img, c, iBegin, iEnd, out);
                else sumsScalar<false, false>(t, img, c, iBegin, iEnd, out);
            }
    }
}

double directWork(SimdLevel level, const PreparedTemplate& t, const Candidates& c) {
    const int n = lanes(resolveSimd(level));
    double steps = 0;
    for (int a = 0; a < t.w; ++a) {
        const int span = t.hi[a] - t.lo[a];
        // A column costs its span in whole vectors, rounded up, plus one: 20 rows at 16 lanes give
        // 2 + 1 = 3. Columns without counted pixels cost nothing.
        if (span > 0) steps += (span + n - 1) / n + 1;
    }
    // The constant 4 charges each candidate even when the template has no counted pixel. The
    // product is taken in double, so large candidate sets do not overflow.
    return (steps + 4) * c.nx * c.ny;
}

}  // namespace zeprin::internal
