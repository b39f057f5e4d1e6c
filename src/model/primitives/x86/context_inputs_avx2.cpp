// SPDX-License-Identifier: MIT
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
#include <utility>

namespace vorlix {

namespace {

inline __m256i load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

inline __m128i low(__m256i v) { return _mm256_castsi256_si128(v); }
inline __m128i high(__m256i v) { return _mm256_extracti128_si256(v, 1); }

// Context k's column of a group: the low halves hold contexts 0..7, the
// high halves 8..15.
template <int K>
inline __m128i column(const __m256i (&columns)[8]) {
    if constexpr (K < 8)
        return low(columns[K]);
    else
        return high(columns[K - 8]);
}

// Context k's six inputs are stored as eight lanes whose last two the next
// context overwrites, so the stores go in ascending order.
template <int K>
inline void put(int16_t* in, const __m256i (&columns)[8]) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(in + 6 * K), column<K>(columns));
}

// Contexts 0..M-1 of a group, eight lanes each.
template <int M>
inline void put_first(int16_t* in, const __m256i (&columns)[8]) {
    [&]<int... K>(std::integer_sequence<int, K...>) {
        (put<K>(in, columns), ...);
    }(std::make_integer_sequence<int, M>{});
}

// The first M contexts of a group; the very last context's six inputs are
// stored exactly, so that nothing is written past the inputs added.
template <int M>
inline void put_last_group(int16_t* in, const __m256i (&columns)[8]) {
    put_first<M - 1>(in, columns);
    const __m128i last = column<M - 1>(columns);
    int16_t* const at = in + 6 * (M - 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), last);
    const int fifth_sixth = _mm_extract_epi32(last, 2);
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
    int known = 0;

    int16_t* in = inputs;
    for (int g = 0; g < n; g += 16, in += 96) {
        // The flags' fields spread over all 16 bits of a lane.
        const __m256i flags = load(lanes.flags + g);
        const __m256i ones = _mm256_srai_epi16(_mm256_slli_epi16(flags, 8), 8);
        const __m256i zeros = _mm256_srai_epi16(_mm256_slli_epi16(flags, 1), 15);
        // Bit 2k + 1: context k has a non-empty history.
        const uint32_t known_bits = static_cast<uint32_t>(_mm256_movemask_epi8(flags)) & 0xAAAAAAAAu;
        const __m256i q = _mm256_srli_epi16(load(lanes.probability + g), 4);
        const __m256i st = _mm256_srai_epi16(load(lanes.stretched + g), 2);
        const __m256i rest = _mm256_sub_epi16(_mm256_set1_epi16(255), q);
        const __m256i run_byte = load(lanes.run_byte + g);
        const __m256i differ =
            _mm256_xor_si256(_mm256_srl_epi16(_mm256_or_si256(run_byte, leading), path_shift), partial);
        const __m256i agree = _mm256_cmpeq_epi16(_mm256_andnot_si256(one, differ), zero);
        // While they agree, differ is the coming bit: the sign 2 * differ - 1.
        const __m256i sign = _mm256_and_si256(_mm256_sub_epi16(_mm256_add_epi16(differ, differ), one), agree);
        // Rows: the six inputs (and two unused rows) of the sixteen contexts.
        const __m256i r0 = _mm256_sign_epi16(load(lanes.run + g), sign);
        const __m256i r1 = st;
        const __m256i r2 = _mm256_sub_epi16(q, rest);
        // The masks are all-zero or all-one, so their difference is the sign
        // (or 0) that the third history input gives the stretched
        // probability.
        const __m256i r3 = _mm256_sign_epi16(st, _mm256_sub_epi16(zeros, ones));
        const __m256i r4 = _mm256_sub_epi16(_mm256_and_si256(q, ones), _mm256_and_si256(rest, zeros));
        const __m256i r5 = _mm256_sub_epi16(_mm256_and_si256(q, zeros), _mm256_and_si256(rest, ones));

        // Two 8x8 transposes of 16-bit lanes, one per 128-bit half.
        const __m256i a0 = _mm256_unpacklo_epi16(r0, r1), a1 = _mm256_unpackhi_epi16(r0, r1);
        const __m256i a2 = _mm256_unpacklo_epi16(r2, r3), a3 = _mm256_unpackhi_epi16(r2, r3);
        const __m256i a4 = _mm256_unpacklo_epi16(r4, r5), a5 = _mm256_unpackhi_epi16(r4, r5);
        const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
        const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
        const __m256i b4 = _mm256_unpacklo_epi32(a4, zero), b5 = _mm256_unpackhi_epi32(a4, zero);
        const __m256i b6 = _mm256_unpacklo_epi32(a5, zero), b7 = _mm256_unpackhi_epi32(a5, zero);
        const __m256i columns[8] = {
            _mm256_unpacklo_epi64(b0, b4), _mm256_unpackhi_epi64(b0, b4), _mm256_unpacklo_epi64(b1, b5),
            _mm256_unpackhi_epi64(b1, b5), _mm256_unpacklo_epi64(b2, b6), _mm256_unpackhi_epi64(b2, b6),
            _mm256_unpacklo_epi64(b3, b7), _mm256_unpackhi_epi64(b3, b7),
        };

        const int m = n - g;
        if (m > 16) {
            put_first<16>(in, columns);
            known += __builtin_popcount(known_bits);
            continue;
        }
        // Only the m contexts left count.
        known += __builtin_popcount(static_cast<uint32_t>(known_bits & ((uint64_t{1} << (2 * m)) - 1)));
        switch (m) {
            case 1: put_last_group<1>(in, columns); break;
            case 2: put_last_group<2>(in, columns); break;
            case 3: put_last_group<3>(in, columns); break;
            case 4: put_last_group<4>(in, columns); break;
            case 5: put_last_group<5>(in, columns); break;
            case 6: put_last_group<6>(in, columns); break;
            case 7: put_last_group<7>(in, columns); break;
            case 8: put_last_group<8>(in, columns); break;
            case 9: put_last_group<9>(in, columns); break;
            case 10: put_last_group<10>(in, columns); break;
            case 11: put_last_group<11>(in, columns); break;
            case 12: put_last_group<12>(in, columns); break;
            case 13: put_last_group<13>(in, columns); break;
            case 14: put_last_group<14>(in, columns); break;
            case 15: put_last_group<15>(in, columns); break;
            default: put_last_group<16>(in, columns); break;
        }
    }
    return known;
}

}  // namespace vorlix
