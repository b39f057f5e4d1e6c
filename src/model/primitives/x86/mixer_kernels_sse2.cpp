// SPDX-License-Identifier: MIT
// SSE2 variant of the mixer kernels, eight 16-bit elements per step; the
// only code compiled for SSE2 (x86-64 always has it). It must give exactly
// the scalar reference's results: the per-pair flooring is pmaddwd followed
// by an arithmetic shift of each 32-bit lane, and the training step uses the
// saturating 16-bit adds and the signed high-half multiply the definition is
// written in. The arrays are the mixer's 16-byte aligned inputs and weight
// sets, so aligned loads are safe.
#include <emmintrin.h>

#include "model/primitives/mixer_kernels.hpp"

#include <cstddef>

namespace vorlix {

int32_t weighted_sum_sse2(const int16_t* x, const int16_t* w, int n) {
    const int rounded = (n + 7) & ~7;
    // Two accumulators let consecutive multiply-adds overlap.
    __m128i sum0 = _mm_setzero_si128();
    __m128i sum1 = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= rounded; i += 16) {
        __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
        __m128i w0 = _mm_load_si128(reinterpret_cast<const __m128i*>(w + i));
        __m128i x1 = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i + 8));
        __m128i w1 = _mm_load_si128(reinterpret_cast<const __m128i*>(w + i + 8));
        sum0 = _mm_add_epi32(sum0, _mm_srai_epi32(_mm_madd_epi16(x0, w0), 8));
        sum1 = _mm_add_epi32(sum1, _mm_srai_epi32(_mm_madd_epi16(x1, w1), 8));
    }
    if (i < rounded) {
        __m128i xs = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
        __m128i ws = _mm_load_si128(reinterpret_cast<const __m128i*>(w + i));
        sum0 = _mm_add_epi32(sum0, _mm_srai_epi32(_mm_madd_epi16(xs, ws), 8));
    }
    __m128i sum = _mm_add_epi32(sum0, sum1);
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sum);
}

void adjust_weights_sse2(const int16_t* x, int16_t* w, int n, int err) {
    const int rounded = (n + 7) & ~7;
    const __m128i e = _mm_set1_epi16(static_cast<int16_t>(err));
    const __m128i one = _mm_set1_epi16(1);
    for (int i = 0; i < rounded; i += 8) {
        __m128i xs = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
        __m128i* wp = reinterpret_cast<__m128i*>(w + i);
        __m128i step = _mm_mulhi_epi16(_mm_adds_epi16(xs, xs), e);
        step = _mm_srai_epi16(_mm_adds_epi16(step, one), 1);
        _mm_store_si128(wp, _mm_adds_epi16(_mm_load_si128(wp), step));
    }
}

// With only eight 16-bit lanes the inputs stay in L1 anyway; the list forms
// run the single-set kernels set after set.
int32_t weighted_sums_sse2(const int16_t* x, const int16_t* w, int stride, const int32_t* sets, int count, int n,
                           int32_t* sums) {
    if (count == 0) return 32767;
    for (int k = 0; k < count; ++k) sums[k] = weighted_sum_sse2(x, w + static_cast<std::size_t>(sets[k]) * stride, n);
    // max(x, 0 -sat x) is |x|, with -32768 read as 32767.
    const int rounded = (n + 7) & ~7;
    __m128i largest = _mm_setzero_si128();
    for (int i = 0; i < rounded; i += 8) {
        const __m128i xs = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
        largest = _mm_max_epi16(largest, _mm_max_epi16(xs, _mm_subs_epi16(_mm_setzero_si128(), xs)));
    }
    largest = _mm_max_epi16(largest, _mm_shuffle_epi32(largest, _MM_SHUFFLE(1, 0, 3, 2)));
    largest = _mm_max_epi16(largest, _mm_shuffle_epi32(largest, _MM_SHUFFLE(2, 3, 0, 1)));
    largest = _mm_max_epi16(largest, _mm_srli_epi32(largest, 16));
    return static_cast<int16_t>(_mm_cvtsi128_si32(largest));
}

void adjust_weight_sets_sse2(const int16_t* x, int16_t* w, int stride, const int32_t* sets, const int32_t* errs,
                             int count, int n) {
    for (int k = 0; k < count; ++k) adjust_weights_sse2(x, w + static_cast<std::size_t>(sets[k]) * stride, n, errs[k]);
}

}  // namespace vorlix
