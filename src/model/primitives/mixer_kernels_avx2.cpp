// AVX2 variant of the mixer kernels, sixteen 16-bit elements per step; the
// only code compiled for AVX2, and reached only through the dispatcher when
// the processor has it. It must give exactly the scalar reference's results
// (see mixer_kernels.hpp). The mixer's arrays are aligned to 16 bytes, not
// 32 (a stricter alignment would change the memory figure), so the loads are
// unaligned; a length that is a multiple of 8 may leave one group of 8 over,
// which the 128-bit forms finish.
#include <immintrin.h>

#include "model/primitives/mixer_kernels.hpp"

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

}  // namespace vorlix
