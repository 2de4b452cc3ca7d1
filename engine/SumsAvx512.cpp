// The direct sums' kernel at AVX-512 (F and BW), built for them: thirty-two 16-bit lanes, the
// last vector of a column loaded under a mask so that it reads no row past the column's end.
#include <immintrin.h>

#include "engine/VectorSums.h"

namespace zeprin::internal {
namespace {

struct Avx512Lanes {
    using Vec = __m512i;
    static constexpr int kLanes = 32;
    static constexpr bool kMaskedTail = true;
    static Vec zero() { return _mm512_setzero_si512(); }
    static Vec ones16() { return _mm512_set1_epi16(1); }
    static Vec load(const std::int16_t* p) { return _mm512_loadu_si512(p); }
    static Vec loadTail(const std::int16_t* p, int n) {
        return _mm512_maskz_loadu_epi16((__mmask32{1} << n) - 1, p);
    }
    static Vec add16(Vec a, Vec b) { return _mm512_add_epi16(a, b); }
    static Vec add32(Vec a, Vec b) { return _mm512_add_epi32(a, b); }
    static Vec both(Vec a, Vec b) { return _mm512_and_si512(a, b); }
    static Vec madd(Vec a, Vec b) { return _mm512_madd_epi16(a, b); }
    // The zero-masking forms: GCC 12 warns about the undefined pass-through of the plain ones.
    static __m256i lower(Vec v) { return _mm512_maskz_extracti64x4_epi64(0xF, v, 0); }
    static __m256i upper(Vec v) { return _mm512_maskz_extracti64x4_epi64(0xF, v, 1); }
    static Vec widenAdd(Vec acc64, Vec acc32) {
        acc64 = _mm512_add_epi64(acc64, _mm512_maskz_cvtepi32_epi64(0xFF, lower(acc32)));
        return _mm512_add_epi64(acc64, _mm512_maskz_cvtepi32_epi64(0xFF, upper(acc32)));
    }
    static std::int64_t reduce(Vec v) {
        const __m256i s = _mm256_add_epi64(lower(v), upper(v));
        const __m128i t = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
        return _mm_cvtsi128_si64(t) + _mm_extract_epi64(t, 1);
    }
};

}  // namespace

void directSumsAvx512(const PreparedTemplate& t, const ImageArrays& img, const Candidates& c, int iBegin, int iEnd,
                      SumsOut out) {
    vectorsums::dispatch<Avx512Lanes>(t, img, c, iBegin, iEnd, out);
}

}  // namespace zeprin::internal
