// SPDX-License-Identifier: MIT
// AVX2 variant of the mixer kernels, sixteen 16-bit elements per step; the
// only code compiled for AVX2, and reached only through the dispatcher when
// the processor has it. It must give exactly the scalar reference's results
// (see mixer_kernels.hpp). The mixer's arrays are aligned to 16 bytes, not
// 32 (a stricter alignment would change the memory figure), so the loads are
// unaligned; a length that is a multiple of 8 may leave one group of 8 over,
// which the 128-bit forms finish.
//
// The list forms keep one group of sixteen inputs in a register while it
// meets every listed weight set (up to eight at a time, one accumulator or
// error per set), so the inputs are read once per bit instead of once per
// set and sat(2x) is computed once. Sets may repeat in a list; each load of
// a weight group follows the store of the previous set's group in program
// order, so a repeated set is trained twice, as the definition wants.
#include <immintrin.h>

#include "model/primitives/mixer_kernels.hpp"
#include "model/primitives/weight_set_groups.hpp"

#include <cstddef>

namespace vorlix {

int32_t weighted_sum_avx2(const int16_t* x, const int16_t* w, int n) {
    const int rounded = (n + 7) & ~7;
    // Two accumulators let consecutive multiply-adds overlap.
    __m256i sum0 = _mm256_setzero_si256();
    __m256i sum1 = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= rounded; i += 32) {
        __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
        __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i + 16));
        __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i + 16));
        sum0 = _mm256_add_epi32(sum0, _mm256_srai_epi32(_mm256_madd_epi16(x0, w0), 8));
        sum1 = _mm256_add_epi32(sum1, _mm256_srai_epi32(_mm256_madd_epi16(x1, w1), 8));
    }
    if (i + 16 <= rounded) {
        __m256i xs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        __m256i ws = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
        sum0 = _mm256_add_epi32(sum0, _mm256_srai_epi32(_mm256_madd_epi16(xs, ws), 8));
        i += 16;
    }
    sum0 = _mm256_add_epi32(sum0, sum1);
    __m128i total = _mm_add_epi32(_mm256_castsi256_si128(sum0), _mm256_extracti128_si256(sum0, 1));
    if (i < rounded) {
        __m128i xs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        __m128i ws = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
        total = _mm_add_epi32(total, _mm_srai_epi32(_mm_madd_epi16(xs, ws), 8));
    }
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, _MM_SHUFFLE(1, 0, 3, 2)));
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(total);
}

void adjust_weights_avx2(const int16_t* x, int16_t* w, int n, int err) {
    const int rounded = (n + 7) & ~7;
    const __m256i e = _mm256_set1_epi16(static_cast<int16_t>(err));
    const __m256i one = _mm256_set1_epi16(1);
    int i = 0;
    for (; i + 16 <= rounded; i += 16) {
        __m256i xs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        __m256i* wp = reinterpret_cast<__m256i*>(w + i);
        __m256i step = _mm256_mulhi_epi16(_mm256_adds_epi16(xs, xs), e);
        step = _mm256_srai_epi16(_mm256_adds_epi16(step, one), 1);
        _mm256_storeu_si256(wp, _mm256_adds_epi16(_mm256_loadu_si256(wp), step));
    }
    if (i < rounded) {
        __m128i xs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        __m128i* wp = reinterpret_cast<__m128i*>(w + i);
        __m128i step = _mm_mulhi_epi16(_mm_adds_epi16(xs, xs), _mm256_castsi256_si128(e));
        step = _mm_srai_epi16(_mm_adds_epi16(step, _mm256_castsi256_si128(one)), 1);
        _mm_storeu_si128(wp, _mm_adds_epi16(_mm_loadu_si128(wp), step));
    }
}

namespace {

inline __m256i load16(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline __m128i load8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline int32_t horizontal_sum(__m256i v) {
    __m128i t = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2)));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(t);
}

// Returns the unsigned 16-bit maxima of |x| (-32768 gives 32768) over the
// rounded length, lane by lane.
template <int K>
__m256i weighted_sums_group(const int16_t* x, const int16_t* const* set, int rounded, int32_t* sums) {
    __m256i acc[K];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) acc[k] = _mm256_setzero_si256();
    __m256i largest = _mm256_setzero_si256();
    int i = 0;
    for (; i + 16 <= rounded; i += 16) {
        const __m256i xs = load16(x + i);
        largest = _mm256_max_epu16(largest, _mm256_abs_epi16(xs));
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k)
            acc[k] = _mm256_add_epi32(acc[k], _mm256_srai_epi32(_mm256_madd_epi16(xs, load16(set[k] + i)), 8));
    }
    if (i < rounded) {
        const __m128i xs = load8(x + i);
        largest = _mm256_max_epu16(largest, _mm256_zextsi128_si256(_mm_abs_epi16(xs)));
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k)
            acc[k] = _mm256_add_epi32(
                acc[k], _mm256_zextsi128_si256(_mm_srai_epi32(_mm_madd_epi16(xs, load8(set[k] + i)), 8)));
    }
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) sums[k] = horizontal_sum(acc[k]);
    return largest;
}

template <int K>
void adjust_weight_sets_group(const int16_t* x, int16_t* const* set, const int32_t* errs, int rounded) {
    __m256i e[K];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) e[k] = _mm256_set1_epi16(static_cast<int16_t>(errs[k]));
    const __m256i one = _mm256_set1_epi16(1);
    int i = 0;
    for (; i + 16 <= rounded; i += 16) {
        const __m256i xs = load16(x + i);
        const __m256i twice = _mm256_adds_epi16(xs, xs);
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) {
            __m256i* wp = reinterpret_cast<__m256i*>(set[k] + i);
            __m256i step = _mm256_mulhi_epi16(twice, e[k]);
            step = _mm256_srai_epi16(_mm256_adds_epi16(step, one), 1);
            _mm256_storeu_si256(wp, _mm256_adds_epi16(_mm256_loadu_si256(wp), step));
        }
    }
    if (i < rounded) {
        const __m128i xs = load8(x + i);
        const __m128i twice = _mm_adds_epi16(xs, xs);
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) {
            __m128i* wp = reinterpret_cast<__m128i*>(set[k] + i);
            __m128i step = _mm_mulhi_epi16(twice, _mm256_castsi256_si128(e[k]));
            step = _mm_srai_epi16(_mm_adds_epi16(step, _mm256_castsi256_si128(one)), 1);
            _mm_storeu_si128(wp, _mm_adds_epi16(_mm_loadu_si128(wp), step));
        }
    }
}

}  // namespace

int32_t weighted_sums_avx2(const int16_t* x, const int16_t* w, int stride, const int32_t* sets, int count, int n,
                           int32_t* sums) {
    const int rounded = (n + 7) & ~7;
    if (count == 0) return 32767;
    __m256i largest = _mm256_setzero_si256();
    for_each_weight_set_group(w, stride, sets, count, [&]<int K>(const int16_t* const* group, int first) {
        largest = weighted_sums_group<K>(x, group, rounded, sums + first);
    });
    __m128i m = _mm_max_epu16(_mm256_castsi256_si128(largest), _mm256_extracti128_si256(largest, 1));
    m = _mm_max_epu16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_max_epu16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    m = _mm_max_epu16(m, _mm_srli_epi32(m, 16));
    const int32_t magnitude = _mm_cvtsi128_si32(m) & 0xFFFF;
    return magnitude > 32767 ? 32767 : magnitude;
}

void adjust_weight_sets_avx2(const int16_t* x, int16_t* w, int stride, const int32_t* sets, const int32_t* errs,
                             int count, int n) {
    const int rounded = (n + 7) & ~7;
    for_each_weight_set_group(w, stride, sets, count, [&]<int K>(int16_t* const* group, int first) {
        adjust_weight_sets_group<K>(x, group, errs + first, rounded);
    });
}

}  // namespace vorlix
