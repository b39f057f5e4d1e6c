// SPDX-License-Identifier: MIT
// NEON variant of the mixer kernels for aarch64, eight 16-bit elements per
// 128-bit register; the only code here written for Advanced SIMD, which
// every aarch64 processor has. It must give exactly the scalar reference's
// results (see mixer_kernels.hpp):
//   weighted_sum    the widening multiplies give each product in 32 bits,
//                   the pairwise add forms each pair's sum (wrapping, as the
//                   definition wants), and the shift-right-and-accumulate
//                   floors each pair before it is added;
//   adjust_weights  sat(2x) is a saturating add, the high half of the 32-bit
//                   product is a narrowing shift by 16, then a saturating
//                   add of 1, an arithmetic shift by 1 and a saturating add
//                   to the weight, as in the definition.
// The list forms keep one group of eight inputs in a register while it
// meets every listed weight set (up to eight at a time), so the inputs are
// read once per bit, as the AVX2 variant does. Sets may repeat in a list;
// each load of a weight group follows the store of the previous set's group
// in program order, so a repeated set is trained twice. Loads and stores
// take any alignment.
#include <arm_neon.h>

#include "model/primitives/mixer_kernels.hpp"
#include "model/primitives/weight_set_groups.hpp"

#include <cstddef>

namespace vorlix {

namespace {

// The eight floored pair sums of one group of eight, added to `sum`.
inline int32x4_t add_pairs(int32x4_t sum, int16x8_t x, int16x8_t w) {
    const int32x4_t low = vmull_s16(vget_low_s16(x), vget_low_s16(w));
    const int32x4_t high = vmull_high_s16(x, w);
    return vsraq_n_s32(sum, vpaddq_s32(low, high), 8);
}

// One training step of a group of eight weights, `twice` = sat(2x).
inline int16x8_t trained(int16x8_t w, int16x8_t twice, int16x8_t e) {
    const int16x4_t low = vshrn_n_s32(vmull_s16(vget_low_s16(twice), vget_low_s16(e)), 16);
    const int16x4_t high = vshrn_n_s32(vmull_high_s16(twice, e), 16);
    const int16x8_t step = vshrq_n_s16(vqaddq_s16(vcombine_s16(low, high), vdupq_n_s16(1)), 1);
    return vqaddq_s16(w, step);
}

template <int K>
void weighted_sums_group(const int16_t* x, const int16_t* const* set, int rounded, int32_t* sums) {
    int32x4_t acc[K];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) acc[k] = vdupq_n_s32(0);
    for (int i = 0; i < rounded; i += 8) {
        const int16x8_t xs = vld1q_s16(x + i);
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) acc[k] = add_pairs(acc[k], xs, vld1q_s16(set[k] + i));
    }
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) sums[k] = vaddvq_s32(acc[k]);
}

template <int K>
void adjust_weight_sets_group(const int16_t* x, int16_t* const* set, const int32_t* errs, int rounded) {
    int16x8_t e[K];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) e[k] = vdupq_n_s16(static_cast<int16_t>(errs[k]));
    for (int i = 0; i < rounded; i += 8) {
        const int16x8_t xs = vld1q_s16(x + i);
        const int16x8_t twice = vqaddq_s16(xs, xs);
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) vst1q_s16(set[k] + i, trained(vld1q_s16(set[k] + i), twice, e[k]));
    }
}

}  // namespace

int32_t weighted_sum_neon(const int16_t* x, const int16_t* w, int n) {
    const int rounded = (n + 7) & ~7;
    // Two accumulators let consecutive multiply-adds overlap.
    int32x4_t sum0 = vdupq_n_s32(0);
    int32x4_t sum1 = vdupq_n_s32(0);
    int i = 0;
    for (; i + 16 <= rounded; i += 16) {
        sum0 = add_pairs(sum0, vld1q_s16(x + i), vld1q_s16(w + i));
        sum1 = add_pairs(sum1, vld1q_s16(x + i + 8), vld1q_s16(w + i + 8));
    }
    if (i < rounded) sum0 = add_pairs(sum0, vld1q_s16(x + i), vld1q_s16(w + i));
    return vaddvq_s32(vaddq_s32(sum0, sum1));
}

void adjust_weights_neon(const int16_t* x, int16_t* w, int n, int err) {
    const int rounded = (n + 7) & ~7;
    const int16x8_t e = vdupq_n_s16(static_cast<int16_t>(err));
    for (int i = 0; i < rounded; i += 8) {
        const int16x8_t xs = vld1q_s16(x + i);
        vst1q_s16(w + i, trained(vld1q_s16(w + i), vqaddq_s16(xs, xs), e));
    }
}

int32_t weighted_sums_neon(const int16_t* x, const int16_t* w, int stride, const int32_t* sets, int count, int n,
                           int32_t* sums) {
    const int rounded = (n + 7) & ~7;
    if (count == 0) return 32767;
    for_each_weight_set_group(w, stride, sets, count, [&]<int K>(const int16_t* const* group, int first) {
        weighted_sums_group<K>(x, group, rounded, sums + first);
    });
    // The saturating absolute value reads -32768 as 32767, as the limit wants.
    int16x8_t largest = vdupq_n_s16(0);
    for (int i = 0; i < rounded; i += 8) largest = vmaxq_s16(largest, vqabsq_s16(vld1q_s16(x + i)));
    return vmaxvq_s16(largest);
}

void adjust_weight_sets_neon(const int16_t* x, int16_t* w, int stride, const int32_t* sets, const int32_t* errs,
                             int count, int n) {
    const int rounded = (n + 7) & ~7;
    for_each_weight_set_group(w, stride, sets, count, [&]<int K>(int16_t* const* group, int first) {
        adjust_weight_sets_group<K>(x, group, errs + first, rounded);
    });
}

}  // namespace vorlix
