// SPDX-License-Identifier: MIT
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
// A mixer runs the kernels on several weight sets with the same inputs, so
// each variant also has a form over a list of sets (weighted_sums,
// adjust_weight_sets) that may read each group of inputs once for all of
// them. Their results are by definition those of the single-set kernels
// applied set after set, in list order; a set listed twice is trained twice.
//
// The SSE2 and AVX2 variants live in mixer_kernels_sse2.cpp and
// mixer_kernels_avx2.cpp, the only files compiled for those instruction sets
// and built for x86-64 only; the NEON variant, for aarch64, lives in
// mixer_kernels_neon.cpp. best_mixer_kernels() returns the one the CPU
// feature unit chooses (core/cpu_features.hpp).
#pragma once

#include <cstdint>

#include "core/cpu_features.hpp"

namespace vorlix {

using WeightedSumKernel = int32_t (*)(const int16_t* x, const int16_t* w, int n);
using AdjustWeightsKernel = void (*)(const int16_t* x, int16_t* w, int n, int err);

// The list forms: weight set k of the list starts at w + sets[k] * stride.
// sums[k] = weighted_sum(x, set k, n); adjust_weight_sets trains set k with
// errs[k], k = 0 .. count - 1 in order. weighted_sums also returns the
// largest magnitude among the n' inputs, limited to 32767 (and 32767 for an
// empty list, which reads nothing): the mixer uses it to recognise training
// steps that cannot move any weight.
using WeightedSumsKernel = int32_t (*)(const int16_t* x, const int16_t* w, int stride, const int32_t* sets, int count,
                                    int n, int32_t* sums);
using AdjustWeightSetsKernel = void (*)(const int16_t* x, int16_t* w, int stride, const int32_t* sets,
                                        const int32_t* errs, int count, int n);

// One implementation of the kernels for one instruction set.
struct MixerKernels {
    WeightedSumKernel weighted_sum;
    AdjustWeightsKernel adjust_weights;
    WeightedSumsKernel weighted_sums;
    AdjustWeightSetsKernel adjust_weight_sets;
    KernelSet set;
};

// The scalar reference: the definition written out element by element.
int32_t weighted_sum_scalar(const int16_t* x, const int16_t* w, int n);
void adjust_weights_scalar(const int16_t* x, int16_t* w, int n, int err);
int32_t weighted_sums_scalar(const int16_t* x, const int16_t* w, int stride, const int32_t* sets, int count, int n,
                          int32_t* sums);
void adjust_weight_sets_scalar(const int16_t* x, int16_t* w, int stride, const int32_t* sets, const int32_t* errs,
                               int count, int n);

// The largest |x[i]| over the rounded length, limited to 32767.
int32_t input_magnitude_scalar(const int16_t* x, int n);

#if defined(VORLIX_KERNELS_X86_64)
// Need 16-byte aligned arrays.
int32_t weighted_sum_sse2(const int16_t* x, const int16_t* w, int n);
void adjust_weights_sse2(const int16_t* x, int16_t* w, int n, int err);
int32_t weighted_sums_sse2(const int16_t* x, const int16_t* w, int stride, const int32_t* sets, int count, int n,
                        int32_t* sums);
void adjust_weight_sets_sse2(const int16_t* x, int16_t* w, int stride, const int32_t* sets, const int32_t* errs,
                             int count, int n);

// Any alignment; callable only where the processor has AVX2.
int32_t weighted_sum_avx2(const int16_t* x, const int16_t* w, int n);
void adjust_weights_avx2(const int16_t* x, int16_t* w, int n, int err);
int32_t weighted_sums_avx2(const int16_t* x, const int16_t* w, int stride, const int32_t* sets, int count, int n,
                        int32_t* sums);
void adjust_weight_sets_avx2(const int16_t* x, int16_t* w, int stride, const int32_t* sets, const int32_t* errs,
                             int count, int n);
#endif

#if defined(VORLIX_KERNELS_NEON)
// Any alignment.
int32_t weighted_sum_neon(const int16_t* x, const int16_t* w, int n);
void adjust_weights_neon(const int16_t* x, int16_t* w, int n, int err);
int32_t weighted_sums_neon(const int16_t* x, const int16_t* w, int stride, const int32_t* sets, int count, int n,
                        int32_t* sums);
void adjust_weight_sets_neon(const int16_t* x, int16_t* w, int stride, const int32_t* sets, const int32_t* errs,
                             int count, int n);
#endif

inline constexpr MixerKernels kScalarMixerKernels{weighted_sum_scalar, adjust_weights_scalar, weighted_sums_scalar,
                                                  adjust_weight_sets_scalar, KernelSet::SCALAR};

// The variant of a kernel set, or null when this build does not hold it.
const MixerKernels* mixer_kernels_for(KernelSet set);

// The variant the CPU feature unit chooses for this process. Each mixer
// asks once, at construction, and keeps its own copy of the table.
const MixerKernels& best_mixer_kernels();

}  // namespace vorlix
