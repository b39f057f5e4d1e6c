// SPDX-License-Identifier: MIT
// BitHistoryBucket: one 64-byte block of the context hash model's table,
// holding seven 7-byte slots of bit histories for up to seven contexts.
//
// Layout: bytes 0..13 the seven 16-bit checksums (slot i at bytes 2i, 2i+1,
// low byte first on every processor); byte 14 the recency byte (low nibble:
// the slot found or created most recently; high nibble: the one most recent
// before it, 15 for none); bytes 15..63 the slots, slot i at 15 + 7i ..
// 21 + 7i. Slot byte 0 is the slot's priority (a bit-history state: larger
// means more experience).
//
// Slots never move: the model keeps pointers into them from bit to bit. When
// find() replaces a slot, those pointers act on the new occupant; that is part
// of the archive format. The two most recently used slots are never evicted.
//
// The search for a checksum compares all seven at once where the processor's
// base instruction set allows it (SSE2 on x86-64, NEON on aarch64, both
// little-endian, so the 16-bit lanes are the checksums as stored); the
// scalar form is the definition and the path of every other processor.
#pragma once

#if defined(VORLIX_KERNELS_X86_64)
#include <emmintrin.h>
#elif defined(VORLIX_KERNELS_NEON)
#include <arm_neon.h>
#endif

#include <cstdint>
#include <cstring>

#include "core/byte_order.hpp"

namespace vorlix {

struct alignas(64) BitHistoryBucket {
    static constexpr int kSlots = 7;
    static constexpr int kSlotBytes = 7;
    static constexpr int kRecencyByte = 14;
    static constexpr int kFirstSlotByte = 15;

    uint8_t bytes[64];

    uint8_t* slot(int i) { return bytes + kFirstSlotByte + kSlotBytes * i; }
    uint16_t checksum(int i) const { return load_le16(bytes + 2 * i); }

    // The lowest slot holding `checksum_wanted`, or -1.
    int lowest_slot_holding_scalar(uint16_t checksum_wanted) const {
        for (int i = 0; i < kSlots; ++i)
            if (checksum(i) == checksum_wanted) return i;
        return -1;
    }

    // The same, all seven compared at once where the build allows it. The
    // seven checksums are the first seven 16-bit lanes; the eighth is the
    // recency byte and slot 0's priority and takes no part.
    int lowest_slot_holding(uint16_t checksum_wanted) const {
#if defined(VORLIX_KERNELS_X86_64)
        const __m128i sums = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
        const __m128i wanted = _mm_set1_epi16(static_cast<int16_t>(checksum_wanted));
        const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(sums, wanted))) & 0x3FFF;
        return hits != 0 ? __builtin_ctz(hits) >> 1 : -1;
#elif defined(VORLIX_KERNELS_NEON)
        const uint16x8_t sums = vreinterpretq_u16_u8(vld1q_u8(bytes));
        const uint16x8_t same = vceqq_u16(sums, vdupq_n_u16(checksum_wanted));
        // One byte per lane (0xFF or 0x00), lane 0 in the lowest byte.
        const uint64_t hits = vget_lane_u64(vreinterpret_u64_u8(vmovn_u16(same)), 0) & 0x00FFFFFFFFFFFFFFu;
        return hits != 0 ? __builtin_ctzll(hits) >> 3 : -1;
#else
        return lowest_slot_holding_scalar(checksum_wanted);
#endif
    }

    // The slot holding `checksum`, found or newly created.
    uint8_t* find(uint16_t checksum_wanted) {
        const int r = bytes[kRecencyByte];
        // The low nibble is always a slot number 0..6 (only ever set to one).
        const int m = r & 15;
        const int previous = r >> 4;
        if (checksum(m) == checksum_wanted) return slot(m);

        const int i = lowest_slot_holding(checksum_wanted);
        if (i >= 0) {
            bytes[kRecencyByte] = static_cast<uint8_t>((m << 4) | i);
            return slot(i);
        }

        // A miss replaces the least experienced slot other than the two most
        // recent; the search starts above every priority, so the first
        // eligible slot is always taken, and lower indexes win ties.
        int candidate = 0;
        int least = 65535;
        for (int i = 0; i < kSlots; ++i) {
            if (i != m && i != previous && slot(i)[0] < least) {
                least = slot(i)[0];
                candidate = i;
            }
        }

        bytes[kRecencyByte] = static_cast<uint8_t>(candidate | 0xF0);
        store_le16(bytes + 2 * candidate, checksum_wanted);
        uint8_t* s = slot(candidate);
        std::memset(s, 0, kSlotBytes);
        return s;
    }
};

static_assert(sizeof(BitHistoryBucket) == 64, "a bucket is one 64-byte block");

}  // namespace vorlix
