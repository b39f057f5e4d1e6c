// SPDX-License-Identifier: MIT
// The scalar reference of the mixer kernels, written to follow their
// definition step by step (see mixer_kernels.hpp), and the dispatcher that
// picks the variant the mixers use. The SIMD variants are tested against this
// reference: change it only together with the golden archives.
#include "model/primitives/mixer_kernels.hpp"

#include <cstddef>

namespace vorlix {
namespace {

int round_up_to_8(int n) { return (n + 7) & ~7; }

int16_t saturate16(int32_t v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int16_t>(v);
}

}  // namespace

int32_t weighted_sum_scalar(const int16_t* x, const int16_t* w, int n) {
    n = round_up_to_8(n);
    uint32_t sum = 0;
    for (int k = 0; k < n; k += 2) {
        // The pair is added in 32 bits; only (-32768)^2 twice overflows, and
        // it wraps as the 16-bit multiply-add instructions do.
        uint32_t pair = static_cast<uint32_t>(int32_t{x[k]} * w[k]) +
                        static_cast<uint32_t>(int32_t{x[k + 1]} * w[k + 1]);
        sum += static_cast<uint32_t>(static_cast<int32_t>(pair) >> 8);
    }
    return static_cast<int32_t>(sum);
}

void adjust_weights_scalar(const int16_t* x, int16_t* w, int n, int err) {
    n = round_up_to_8(n);
    const int32_t e = static_cast<int16_t>(err);
    for (int i = 0; i < n; ++i) {
        int32_t a = saturate16(2 * int32_t{x[i]});
        int32_t b = (a * e) >> 16;
        int32_t c = saturate16(b + 1);
        int32_t d = c >> 1;
        w[i] = saturate16(int32_t{w[i]} + d);
    }
}

int32_t input_magnitude_scalar(const int16_t* x, int n) {
    n = round_up_to_8(n);
    int32_t largest = 0;
    for (int i = 0; i < n; ++i) {
        const int32_t magnitude = x[i] < 0 ? -int32_t{x[i]} : int32_t{x[i]};
        if (magnitude > largest) largest = magnitude;
    }
    return largest > 32767 ? 32767 : largest;
}

// The list forms by their definition: the single-set kernel, set after set.
int32_t weighted_sums_scalar(const int16_t* x, const int16_t* w, int stride, const int32_t* sets, int count, int n,
                             int32_t* sums) {
    if (count == 0) return 32767;
    for (int k = 0; k < count; ++k) sums[k] = weighted_sum_scalar(x, w + static_cast<std::size_t>(sets[k]) * stride, n);
    return input_magnitude_scalar(x, n);
}

void adjust_weight_sets_scalar(const int16_t* x, int16_t* w, int stride, const int32_t* sets, const int32_t* errs,
                               int count, int n) {
    for (int k = 0; k < count; ++k) adjust_weights_scalar(x, w + static_cast<std::size_t>(sets[k]) * stride, n, errs[k]);
}

namespace {

#if defined(VORLIX_KERNELS_X86_64)
constexpr MixerKernels kSse2MixerKernels{weighted_sum_sse2, adjust_weights_sse2, weighted_sums_sse2,
                                         adjust_weight_sets_sse2, KernelSet::SSE2};
constexpr MixerKernels kAvx2MixerKernels{weighted_sum_avx2, adjust_weights_avx2, weighted_sums_avx2,
                                         adjust_weight_sets_avx2, KernelSet::AVX2};
#endif
#if defined(VORLIX_KERNELS_NEON)
constexpr MixerKernels kNeonMixerKernels{weighted_sum_neon, adjust_weights_neon, weighted_sums_neon,
                                         adjust_weight_sets_neon, KernelSet::NEON};
#endif

}  // namespace

const MixerKernels* mixer_kernels_for(KernelSet set) {
    switch (set) {
        case KernelSet::SCALAR: return &kScalarMixerKernels;
#if defined(VORLIX_KERNELS_X86_64)
        case KernelSet::SSE2: return &kSse2MixerKernels;
        case KernelSet::AVX2: return &kAvx2MixerKernels;
#endif
#if defined(VORLIX_KERNELS_NEON)
        case KernelSet::NEON: return &kNeonMixerKernels;
#endif
        default: return nullptr;
    }
}

const MixerKernels& best_mixer_kernels() {
    // No state is held here: the choice is the CPU feature unit's constant,
    // and best() only ever names a set this build holds.
    return *mixer_kernels_for(cpu_features().best());
}

}  // namespace vorlix
