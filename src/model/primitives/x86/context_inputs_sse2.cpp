// SPDX-License-Identifier: MIT
// SSE2 variant of the context hash model's input arithmetic: eight contexts
// side by side in 16-bit lanes, one row per input, then an 8x8 transpose
// that turns each column into one context's six inputs (and two unused
// lanes). It must give exactly the scalar reference's inputs and count (see
// context_inputs.hpp); it is the variant for processors without AVX2.
#include <emmintrin.h>

#include "model/primitives/context_inputs.hpp"

#include <cstdint>
#include <cstring>

namespace vorlix {

int context_inputs_sse2(const ContextInputLanes& lanes, int count, int bit_index, uint32_t partial_byte,
                        int16_t* inputs) {
    if (count == 0) return 0;
    // The run input is non-zero only while the run byte agrees with the bits
    // so far: its path to the coming bit (the byte behind a leading 1,
    // shifted down), xor the partial byte shifted up, is then 0 or 1, and
    // that bit, the run byte's coming bit, gives the sign.
    const __m128i path_shift = _mm_cvtsi32_si128(7 - bit_index);
    const __m128i partial = _mm_set1_epi16(static_cast<int16_t>(partial_byte << 1));
    const __m128i one = _mm_set1_epi16(1);
    const __m128i leading = _mm_set1_epi16(256);
    const __m128i zero = _mm_setzero_si128();
    const int n = count;

    // One bit per context with a non-empty history.
    uint64_t known = 0;

    int16_t* in = inputs;
    for (int g = 0; g < n; g += 8, in += 48) {
        // The flags' fields spread over all 16 bits of a lane.
        const __m128i flags = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.flags + g));
        const __m128i ones = _mm_srai_epi16(_mm_slli_epi16(flags, 8), 8);
        const __m128i zeros = _mm_srai_epi16(_mm_slli_epi16(flags, 1), 15);
        known |= uint64_t{static_cast<uint8_t>(_mm_movemask_epi8(_mm_packs_epi16(flags, zero)))} << g;
        const __m128i q = _mm_srli_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes.probability + g)), 4);
        const __m128i st = _mm_srai_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes.stretched + g)), 2);
        const __m128i rest = _mm_sub_epi16(_mm_set1_epi16(255), q);
        const __m128i run_byte = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.run_byte + g));
        const __m128i differ = _mm_xor_si128(_mm_srl_epi16(_mm_or_si128(run_byte, leading), path_shift), partial);
        const __m128i agree = _mm_cmpeq_epi16(_mm_andnot_si128(one, differ), zero);
        const __m128i negative = _mm_sub_epi16(_mm_and_si128(differ, one), one);  // -1 when the bit is 0
        const __m128i magnitude = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.run + g));
        // Rows: the six inputs (and two unused rows) of the eight contexts.
        const __m128i r0 = _mm_and_si128(_mm_sub_epi16(_mm_xor_si128(magnitude, negative), negative), agree);
        const __m128i r1 = st;
        const __m128i r2 = _mm_sub_epi16(q, rest);
        const __m128i r3 = _mm_sub_epi16(_mm_and_si128(st, ones), _mm_and_si128(st, zeros));
        const __m128i r4 = _mm_sub_epi16(_mm_and_si128(q, ones), _mm_and_si128(rest, zeros));
        const __m128i r5 = _mm_sub_epi16(_mm_and_si128(q, zeros), _mm_and_si128(rest, ones));

        // 8x8 transpose of 16-bit lanes: column j becomes context j's inputs.
        const __m128i a0 = _mm_unpacklo_epi16(r0, r1), a1 = _mm_unpackhi_epi16(r0, r1);
        const __m128i a2 = _mm_unpacklo_epi16(r2, r3), a3 = _mm_unpackhi_epi16(r2, r3);
        const __m128i a4 = _mm_unpacklo_epi16(r4, r5), a5 = _mm_unpackhi_epi16(r4, r5);
        const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
        const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
        const __m128i b4 = _mm_unpacklo_epi32(a4, zero), b5 = _mm_unpackhi_epi32(a4, zero);
        const __m128i b6 = _mm_unpacklo_epi32(a5, zero), b7 = _mm_unpackhi_epi32(a5, zero);
        const __m128i c0 = _mm_unpacklo_epi64(b0, b4), c1 = _mm_unpackhi_epi64(b0, b4);
        const __m128i c2 = _mm_unpacklo_epi64(b1, b5), c3 = _mm_unpackhi_epi64(b1, b5);
        const __m128i c4 = _mm_unpacklo_epi64(b2, b6), c5 = _mm_unpackhi_epi64(b2, b6);
        const __m128i c6 = _mm_unpacklo_epi64(b3, b7), c7 = _mm_unpackhi_epi64(b3, b7);

        // Context j's six inputs are stored as eight lanes whose last two the
        // next context overwrites; the very last context's six are stored
        // exactly, so that nothing is written past the inputs added.
        auto put = [in](int j, __m128i column) { _mm_storeu_si128(reinterpret_cast<__m128i*>(in + 6 * j), column); };
        const int m = n - g;
        if (m > 8) {
            put(0, c0), put(1, c1), put(2, c2), put(3, c3), put(4, c4), put(5, c5), put(6, c6), put(7, c7);
            continue;
        }
        // In ascending order: each store spills into the next context's lanes.
        if (m > 1) put(0, c0);
        if (m > 2) put(1, c1);
        if (m > 3) put(2, c2);
        if (m > 4) put(3, c3);
        if (m > 5) put(4, c4);
        if (m > 6) put(5, c5);
        if (m > 7) put(6, c6);
        const __m128i columns[8] = {c0, c1, c2, c3, c4, c5, c6, c7};
        const __m128i tail = columns[m - 1];
        int16_t* const last = in + 6 * (m - 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(last), tail);
        const int fifth_sixth = _mm_cvtsi128_si32(_mm_srli_si128(tail, 8));
        std::memcpy(last + 4, &fifth_sixth, 4);
    }
    // The flags after the last context read as whatever they hold.
    if (n < 64) known &= (uint64_t{1} << n) - 1;
    return __builtin_popcountll(known);
}

}  // namespace vorlix
