// The neural mixer's two inner kernels: weighted_sum (the dot product of one
// weight set with the inputs) and adjust_weights (one training step of a
// weight set). The main mixer runs each seven times per coded bit over up to
// 800 inputs, so they are the hottest code of the compressor.
//
// Every variant must give the same result as the scalar reference on every
// input, because the rounding is part of the archive format:
//   weighted_sum   floors each pair (x0*w0 + x1*w1) >> 8 (the pair added in
//                  32 bits, wrapping), then adds the pairs with wrap-around;
//   adjust_weights w += sat((sat(sat(2x) * e >> 16) + 1) >> 1), saturating,
//                  with e the error taken as a signed 16-bit value.
// Both round n up to a multiple of 8 and read (and for adjust_weights write)
// that many elements, so arrays must hold the rounded length.
//
// The SSE2 and AVX2 variants live in mixer_kernels_sse2.cpp and
// mixer_kernels_avx2.cpp, the only files compiled for those instruction sets.
// best_mixer_kernels() picks one once, from what the processor supports.
#pragma once

#include <cstdint>

namespace vorlix {

using WeightedSumKernel = int32_t (*)(const int16_t* x, const int16_t* w, int n);
using AdjustWeightsKernel = void (*)(const int16_t* x, int16_t* w, int n, int err);

// One implementation of both kernels for one instruction set.
struct MixerKernels {
    WeightedSumKernel weighted_sum;
    AdjustWeightsKernel adjust_weights;
    const char* name;
};

// The scalar reference: the definition written out element by element.
int32_t weighted_sum_scalar(const int16_t* x, const int16_t* w, int n);
void adjust_weights_scalar(const int16_t* x, int16_t* w, int n, int err);

// Need 16-byte aligned arrays.
int32_t weighted_sum_sse2(const int16_t* x, const int16_t* w, int n);
void adjust_weights_sse2(const int16_t* x, int16_t* w, int n, int err);

// Any alignment; callable only where the processor has AVX2.
int32_t weighted_sum_avx2(const int16_t* x, const int16_t* w, int n);
void adjust_weights_avx2(const int16_t* x, int16_t* w, int n, int err);

inline constexpr MixerKernels kScalarMixerKernels{weighted_sum_scalar, adjust_weights_scalar, "scalar"};
inline constexpr MixerKernels kSse2MixerKernels{weighted_sum_sse2, adjust_weights_sse2, "sse2"};
inline constexpr MixerKernels kAvx2MixerKernels{weighted_sum_avx2, adjust_weights_avx2, "avx2"};

// Whether this processor can run the AVX2 variant.
bool cpu_has_avx2();

// The fastest variant this processor runs, chosen on the first call and
// constant from then on.
const MixerKernels& best_mixer_kernels();

}  // namespace vorlix
