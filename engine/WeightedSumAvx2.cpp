// The weighted sum eight lanes at a time, built with -mavx2; a last group of four as the
// four-lane kernel takes it.
#include <immintrin.h>

#include "engine/WeightedSum.h"

namespace zeprin::internal {

void weightedSum8(float* out, const float* const* in, const float* w, int taps, int shift, int n) {
    const int end = (n + 3) / 4 * 4;
    int j = 0;
    for (; j + 8 <= end; j += 8) {
        __m256 acc = _mm256_setzero_ps();
        for (int k = 0; k < taps; ++k)
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(w[k]), _mm256_loadu_ps(in[k] + j + shift * k)));
        _mm256_storeu_ps(out + j, acc);
    }
    if (j < end) {
        __m128 acc = _mm_setzero_ps();
        for (int k = 0; k < taps; ++k)
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(in[k] + j + shift * k)));
        _mm_storeu_ps(out + j, acc);
    }
}

}  // namespace zeprin::internal
