// SPDX-License-Identifier: MIT
// NEON variant of the context hash model's input arithmetic for aarch64:
// eight contexts side by side in 16-bit lanes, one row per input, as in the
// SSE2 variant, then an 8x8 transpose (zips of 16-, 32- and 64-bit
// elements) that turns each column into one context's six inputs and two
// unused lanes. It must give exactly the scalar reference's inputs and
// count (see context_inputs.hpp). Built for little-endian aarch64 only,
// where the lanes of a reinterpreted register keep their memory order.
#include <arm_neon.h>

#include "model/primitives/context_inputs.hpp"

#include <cstdint>

namespace vorlix {

namespace {

inline int16x8_t zip1_32(int16x8_t a, int16x8_t b) {
    return vreinterpretq_s16_s32(vzip1q_s32(vreinterpretq_s32_s16(a), vreinterpretq_s32_s16(b)));
}
inline int16x8_t zip2_32(int16x8_t a, int16x8_t b) {
    return vreinterpretq_s16_s32(vzip2q_s32(vreinterpretq_s32_s16(a), vreinterpretq_s32_s16(b)));
}
inline int16x8_t zip1_64(int16x8_t a, int16x8_t b) {
    return vreinterpretq_s16_s64(vzip1q_s64(vreinterpretq_s64_s16(a), vreinterpretq_s64_s16(b)));
}
inline int16x8_t zip2_64(int16x8_t a, int16x8_t b) {
    return vreinterpretq_s16_s64(vzip2q_s64(vreinterpretq_s64_s16(a), vreinterpretq_s64_s16(b)));
}

constexpr uint16_t kLaneIndex[8] = {0, 1, 2, 3, 4, 5, 6, 7};

}  // namespace

int context_inputs_neon(const ContextInputLanes& lanes, int count, int bit_index, uint32_t partial_byte,
                        int16_t* inputs) {
    if (count == 0) return 0;
    // The run input is non-zero only while the run byte agrees with the bits
    // so far: its path to the coming bit (the byte behind a leading 1,
    // shifted down), xor the partial byte shifted up, is then 0 or 1, and
    // that bit, the run byte's coming bit, gives the sign. A negative shift
    // count shifts right (logically, on unsigned lanes).
    const int16x8_t path_shift = vdupq_n_s16(static_cast<int16_t>(bit_index - 7));
    const uint16x8_t partial = vdupq_n_u16(static_cast<uint16_t>(partial_byte << 1));
    const uint16x8_t one = vdupq_n_u16(1);
    const uint16x8_t leading = vdupq_n_u16(256);
    const int16x8_t zero = vdupq_n_s16(0);
    const uint16x8_t lane_index = vld1q_u16(kLaneIndex);
    const int n = count;
    int known = 0;

    int16_t* in = inputs;
    for (int g = 0; g < n; g += 8, in += 48) {
        // The flags' fields spread over all 16 bits of a lane.
        const uint16x8_t flags = vld1q_u16(lanes.flags + g);
        const int16x8_t flags_signed = vreinterpretq_s16_u16(flags);
        const int16x8_t ones = vshrq_n_s16(vshlq_n_s16(flags_signed, 8), 8);
        const int16x8_t zeros = vshrq_n_s16(vshlq_n_s16(flags_signed, 1), 15);
        // Only the contexts of this group below the count are counted.
        const int m = n - g;
        const uint16x8_t counted = vcltq_u16(lane_index, vdupq_n_u16(static_cast<uint16_t>(m < 8 ? m : 8)));
        known += vaddvq_u16(vandq_u16(vshrq_n_u16(flags, 15), counted));

        const uint16x8_t probability = vreinterpretq_u16_s16(vld1q_s16(lanes.probability + g));
        const int16x8_t q = vreinterpretq_s16_u16(vshrq_n_u16(probability, 4));
        const int16x8_t st = vshrq_n_s16(vld1q_s16(lanes.stretched + g), 2);
        const int16x8_t rest = vsubq_s16(vdupq_n_s16(255), q);
        const uint16x8_t run_byte = vreinterpretq_u16_s16(vld1q_s16(lanes.run_byte + g));
        const uint16x8_t differ = veorq_u16(vshlq_u16(vorrq_u16(run_byte, leading), path_shift), partial);
        const uint16x8_t agree = vceqq_u16(vbicq_u16(differ, one), vdupq_n_u16(0));
        const int16x8_t negative = vreinterpretq_s16_u16(vsubq_u16(vandq_u16(differ, one), one));  // -1 when the bit is 0
        const int16x8_t magnitude = vld1q_s16(lanes.run + g);
        // Rows: the six inputs (and two unused rows) of the eight contexts.
        const int16x8_t r0 = vandq_s16(vsubq_s16(veorq_s16(magnitude, negative), negative), vreinterpretq_s16_u16(agree));
        const int16x8_t r1 = st;
        const int16x8_t r2 = vsubq_s16(q, rest);
        const int16x8_t r3 = vsubq_s16(vandq_s16(st, ones), vandq_s16(st, zeros));
        const int16x8_t r4 = vsubq_s16(vandq_s16(q, ones), vandq_s16(rest, zeros));
        const int16x8_t r5 = vsubq_s16(vandq_s16(q, zeros), vandq_s16(rest, ones));

        // 8x8 transpose of 16-bit lanes: column j becomes context j's inputs.
        const int16x8_t a0 = vzip1q_s16(r0, r1), a1 = vzip2q_s16(r0, r1);
        const int16x8_t a2 = vzip1q_s16(r2, r3), a3 = vzip2q_s16(r2, r3);
        const int16x8_t a4 = vzip1q_s16(r4, r5), a5 = vzip2q_s16(r4, r5);
        const int16x8_t b0 = zip1_32(a0, a2), b1 = zip2_32(a0, a2);
        const int16x8_t b2 = zip1_32(a1, a3), b3 = zip2_32(a1, a3);
        const int16x8_t b4 = zip1_32(a4, zero), b5 = zip2_32(a4, zero);
        const int16x8_t b6 = zip1_32(a5, zero), b7 = zip2_32(a5, zero);
        const int16x8_t columns[8] = {zip1_64(b0, b4), zip2_64(b0, b4), zip1_64(b1, b5), zip2_64(b1, b5),
                                      zip1_64(b2, b6), zip2_64(b2, b6), zip1_64(b3, b7), zip2_64(b3, b7)};

        // Context j's six inputs are stored as eight lanes whose last two the
        // next context overwrites, so the stores go in ascending order; the
        // very last context's six are stored exactly, so that nothing is
        // written past the inputs added.
        if (m > 8) {
            for (int j = 0; j < 8; ++j) vst1q_s16(in + 6 * j, columns[j]);
            continue;
        }
        for (int j = 0; j < m - 1; ++j) vst1q_s16(in + 6 * j, columns[j]);
        const int16x8_t tail = columns[m - 1];
        int16_t* const last = in + 6 * (m - 1);
        vst1_s16(last, vget_low_s16(tail));
        vst1q_lane_s16(last + 4, tail, 4);
        vst1q_lane_s16(last + 5, tail, 5);
    }
    return known;
}

}  // namespace vorlix
