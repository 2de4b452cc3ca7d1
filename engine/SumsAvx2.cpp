// The direct sums' kernel at AVX2, built with -mavx2: sixteen 16-bit lanes, the rows past the
// last whole vector summed one by one.
#include <immintrin.h>

#include "engine/VectorSums.h"

namespace zeprin::internal {
namespace {

struct Avx2Lanes {
    using Vec = __m256i;
    static constexpr int kLanes = 16;
    // Of 40 rows in a column, sums() takes 32 in two vector steps and the last 8 in its scalar
    // loop.
    static constexpr bool kMaskedTail = false;
    static Vec zero() { return _mm256_setzero_si256(); }
    static Vec ones16() { return _mm256_set1_epi16(1); }
    // An unaligned load, since the column's first row lo and the candidate's row cy can start a
    // vector at any element.
    static Vec load(const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    // Not called: with kMaskedTail false, sums() discards the branch that would use it.
    static Vec loadTail(const std::int16_t*, int) { return zero(); }
    static Vec add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
    static Vec add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
    static Vec both(Vec a, Vec b) { return _mm256_and_si256(a, b); }
    static Vec madd(Vec a, Vec b) { return _mm256_madd_epi16(a, b); }
    // Sign-extends the low four, then the high four 32-bit lanes, folding eight partial sums into
    // four 64-bit ones; which lane a sum lands in is immaterial, as reduce adds them all.
    static Vec widenAdd(Vec acc64, Vec acc32) {
        acc64 = _mm256_add_epi64(acc64, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(acc32)));
        return _mm256_add_epi64(acc64, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(acc32, 1)));
    }
    static std::int64_t reduce(Vec v) {
        const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        return _mm_cvtsi128_si64(s) + _mm_extract_epi64(s, 1);
    }
};

}  // namespace

void directSumsAvx2(const PreparedTemplate& t, const ImageArrays& img, const Candidates& c, int iBegin, int iEnd,
                    SumsOut out) {
    vectorsums::dispatch<Avx2Lanes>(t, img, c, iBegin, iEnd, out);
}

}  // namespace zeprin::internal
