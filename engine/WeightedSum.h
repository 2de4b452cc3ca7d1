// The weighted sum at the heart of the precise fit's Gaussian filters: each output sample is
// the sum over the taps, in tap order, of weight × input, in single precision. Every vector
// width gives the same numbers, since each lane adds its own taps in the same order.
#pragma once

namespace zeprin::internal {

// out[j] = sum over k of w[k] × in[k][j + shift × k] for j from 0 to n rounded up to a multiple
// of 4; the inputs must have room that far.
using WeightedSumKernel = void (*)(float* out, const float* const* in, const float* w, int taps, int shift, int n);

// Four lanes (the vector registers of every x86-64 processor), and eight where the processor
// has AVX2.
void weightedSum4(float* out, const float* const* in, const float* w, int taps, int shift, int n);
void weightedSum8(float* out, const float* const* in, const float* w, int taps, int shift, int n);

// The widest of them that this processor runs.
WeightedSumKernel weightedSumKernel();

}  // namespace zeprin::internal
