/*
 * Computes a weighted sum over shifted inputs four lanes at a time, and picks the kernel for this
 * processor once, on the first request.
 */
#include "engine/WeightedSum.h"

#include <cstring>

namespace zeprin::internal {
namespace {

using Quad = float __attribute__((vector_size(16)));

Quad loadQuad(const float* p) {
    Quad q;
    // The inputs may start at any float, so this load must not assume 16-byte alignment.
    std::memcpy(&q, p, sizeof q);
    return q;
}

}  // namespace

void weightedSum4(float* out, const float* const* in, const float* w, int taps, int shift, int n) {
    // n = 5 gives end = 8, so out needs room for 8 too.
    const int end = (n + 3) / 4 * 4;
    for (int j = 0; j < end; j += 4) {
        Quad acc = {0, 0, 0, 0};
        for (int k = 0; k < taps; ++k) {
            const Quad wq = {w[k], w[k], w[k], w[k]};
            acc += wq * loadQuad(in[k] + j + shift * k);
        }
        std::memcpy(out + j, &acc, sizeof acc);
    }
}

WeightedSumKernel weightedSumKernel() {
    static const WeightedSumKernel kernel = __builtin_cpu_supports("avx2") ? weightedSum8 : weightedSum4;
    return kernel;
}

}  // namespace zeprin::internal
