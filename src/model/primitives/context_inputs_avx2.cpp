// AVX2 variant of the context hash model's input arithmetic: sixteen
// contexts side by side in 16-bit lanes. The 256-bit unpack instructions work
// within each 128-bit half, so each half transposes its own eight contexts
// (the low half contexts 0..7 of the group, the high half 8..15) and every
// column register holds context j in its low half and context 8 + j in its
// high half. It must give exactly the scalar reference's inputs and count
// (see context_inputs.hpp); it is reached only through the dispatcher when
// the processor has AVX2, and it is the only code compiled for AVX2 here.
#include <immintrin.h>

#include "model/primitives/context_inputs.hpp"

#include <cstring>

namespace vorlix {

namespace {

// The low and the high 16-bit halves of eight 32-bit masks, in context order.
inline __m256i low_halves(__m256i first, __m256i second) {
    // The pack interleaves the 128-bit halves of its operands; the
    // permutation puts the four groups of four contexts back in order.
    const __m256i packed = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(first, 16), 16),
                                              _mm256_srai_epi32(_mm256_slli_epi32(second, 16), 16));
    return _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
}

inline __m256i high_halves(__m256i first, __m256i second) {
    const __m256i packed = _mm256_packs_epi32(_mm256_srai_epi32(first, 16), _mm256_srai_epi32(second, 16));
    return _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
}

inline __m256i load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

inline __m128i low(__m256i v) { return _mm256_castsi256_si128(v); }
inline __m128i high(__m256i v) { return _mm256_extracti128_si256(v, 1); }

// A context's six inputs alone, without touching the lanes after them.
inline void put_exactly(int16_t* at, __m128i column) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), column);
    const int fifth_sixth = _mm_extract_epi32(column, 2);
    std::memcpy(at + 4, &fifth_sixth, 4);
}

}  // namespace

int context_inputs_avx2(const ContextInputLanes& lanes, int count, int bit_index, uint32_t partial_byte,
                        int16_t* inputs) {
    if (count == 0) return 0;
    // The run input as in the SSE2 variant: the run byte's path to the coming
    // bit xor the partial byte shifted up is 0 or 1 while they agree, and
    // that bit gives the sign.
    const __m128i path_shift = _mm_cvtsi32_si128(7 - bit_index);
    const __m256i partial = _mm256_set1_epi16(static_cast<int16_t>(partial_byte << 1));
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i leading = _mm256_set1_epi16(256);
    const __m256i zero = _mm256_setzero_si256();
    const int n = count;
    const __m128i zero_bytes = _mm_setzero_si128();
    int empty = 0;  // contexts with the empty state

    int16_t* in = inputs;
    for (int g = 0; g < n; g += 16, in += 96) {
        const __m256i pair_lo = load(lanes.masks + g);
        const __m256i pair_hi = load(lanes.masks + g + 8);
        const __m256i ones = low_halves(pair_lo, pair_hi);
        const __m256i zeros = high_halves(pair_lo, pair_hi);
        const __m256i q = _mm256_srli_epi16(load(lanes.probability + g), 4);
        const __m256i st = _mm256_srai_epi16(load(lanes.stretched + g), 2);
        const __m256i rest = _mm256_sub_epi16(_mm256_set1_epi16(255), q);
        const __m256i run_byte = load(lanes.run_byte + g);
        const __m256i differ = _mm256_xor_si256(_mm256_srl_epi16(_mm256_or_si256(run_byte, leading), path_shift), partial);
        const __m256i agree = _mm256_cmpeq_epi16(_mm256_andnot_si256(one, differ), zero);
        const __m256i negative = _mm256_sub_epi16(_mm256_and_si256(differ, one), one);  // -1 when the bit is 0
        const __m256i magnitude = load(lanes.run + g);
        // Rows: the six inputs (and two unused rows) of the sixteen contexts.
        const __m256i r0 = _mm256_and_si256(_mm256_sub_epi16(_mm256_xor_si256(magnitude, negative), negative), agree);
        const __m256i r1 = st;
        const __m256i r2 = _mm256_sub_epi16(q, rest);
        // The masks' halves are all-zero or all-one, so their difference is
        // the sign (or 0) that the third history input gives the stretched
        // probability.
        const __m256i r3 = _mm256_sign_epi16(st, _mm256_sub_epi16(zeros, ones));
        const __m256i r4 = _mm256_sub_epi16(_mm256_and_si256(q, ones), _mm256_and_si256(rest, zeros));
        const __m256i r5 = _mm256_sub_epi16(_mm256_and_si256(q, zeros), _mm256_and_si256(rest, ones));
        // One bit per context with the empty state.
        const __m128i states = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.state + g));
        const uint32_t unknown = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(states, zero_bytes)));

        // Two 8x8 transposes of 16-bit lanes, one per 128-bit half.
        const __m256i a0 = _mm256_unpacklo_epi16(r0, r1), a1 = _mm256_unpackhi_epi16(r0, r1);
        const __m256i a2 = _mm256_unpacklo_epi16(r2, r3), a3 = _mm256_unpackhi_epi16(r2, r3);
        const __m256i a4 = _mm256_unpacklo_epi16(r4, r5), a5 = _mm256_unpackhi_epi16(r4, r5);
        const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
        const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
        const __m256i b4 = _mm256_unpacklo_epi32(a4, zero), b5 = _mm256_unpackhi_epi32(a4, zero);
        const __m256i b6 = _mm256_unpacklo_epi32(a5, zero), b7 = _mm256_unpackhi_epi32(a5, zero);
        const __m256i c0 = _mm256_unpacklo_epi64(b0, b4), c1 = _mm256_unpackhi_epi64(b0, b4);
        const __m256i c2 = _mm256_unpacklo_epi64(b1, b5), c3 = _mm256_unpackhi_epi64(b1, b5);
        const __m256i c4 = _mm256_unpacklo_epi64(b2, b6), c5 = _mm256_unpackhi_epi64(b2, b6);
        const __m256i c6 = _mm256_unpacklo_epi64(b3, b7), c7 = _mm256_unpackhi_epi64(b3, b7);

        // Context k's six inputs are stored as eight lanes whose last two the
        // next context overwrites, so the stores go in ascending order; the
        // very last context's six are stored exactly, so that nothing is
        // written past the inputs added.
        auto put = [in](int k, __m128i column) { _mm_storeu_si128(reinterpret_cast<__m128i*>(in + 6 * k), column); };
        const int m = n - g;
        if (m > 16) {
            put(0, low(c0)), put(1, low(c1)), put(2, low(c2)), put(3, low(c3));
            put(4, low(c4)), put(5, low(c5)), put(6, low(c6)), put(7, low(c7));
            put(8, high(c0)), put(9, high(c1)), put(10, high(c2)), put(11, high(c3));
            put(12, high(c4)), put(13, high(c5)), put(14, high(c6)), put(15, high(c7));
            empty += __builtin_popcount(unknown);
            continue;
        }
        // Only the lanes of the m contexts left count.
        empty += __builtin_popcount(unknown & ((1u << m) - 1));
        alignas(32) __m256i columns[8] = {c0, c1, c2, c3, c4, c5, c6, c7};
        const __m128i* const halves = reinterpret_cast<const __m128i*>(columns);  // context k < 8 at 2k, 8 + j at 2j + 1
        if (m > 8) {
            put(0, low(c0)), put(1, low(c1)), put(2, low(c2)), put(3, low(c3));
            put(4, low(c4)), put(5, low(c5)), put(6, low(c6)), put(7, low(c7));
            if (m > 9) put(8, high(c0));
            if (m > 10) put(9, high(c1));
            if (m > 11) put(10, high(c2));
            if (m > 12) put(11, high(c3));
            if (m > 13) put(12, high(c4));
            if (m > 14) put(13, high(c5));
            if (m > 15) put(14, high(c6));
            put_exactly(in + 6 * (m - 1), halves[2 * (m - 9) + 1]);
        } else {
            if (m > 1) put(0, low(c0));
            if (m > 2) put(1, low(c1));
            if (m > 3) put(2, low(c2));
            if (m > 4) put(3, low(c3));
            if (m > 5) put(4, low(c4));
            if (m > 6) put(5, low(c5));
            if (m > 7) put(6, low(c6));
            put_exactly(in + 6 * (m - 1), halves[2 * (m - 1)]);
        }
    }
    return n - empty;
}

}  // namespace vorlix
