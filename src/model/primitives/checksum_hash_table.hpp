// SPDX-License-Identifier: MIT
// ChecksumHashTable: a fixed-size hash table of W-byte slots (W = 4 for the
// model set's run tables, 9 for the JPEG model) that never grows and is never
// full. A 32-bit context hash picks a group of 8 consecutive slots; a 16-bit
// checksum made from the same hash says, with a small chance of error, which
// slot of the group belongs to the context. Collisions are accepted silently.
//
// Slot layout: bytes 0..1 the checksum, bytes 2..W-1 the payload. Payload
// byte 0 (slot byte 2) is the slot's priority, filled by the user with a
// bit-history state or a run count; 0 means free. A group is kept in
// most-recently-used order: a hit moves its slot to the front, a miss puts a
// fresh slot at the front and drops the less important of the two oldest.
//
// lookup() returns the payload of the front slot as a pointer into the
// storage. It designates that storage position, not the slot: a later lookup
// in the same group moves slots under it, and the users that keep such
// pointers from bit to bit read and write whatever the position then holds.
// That is part of the archive format: never "fix" it by tracking slots.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/byte_order.hpp"
#include "core/run_context.hpp"
#include "core/tracked_array.hpp"

namespace vorlix {

template <int W>
class ChecksumHashTable {
    static_assert(W == 4 || W == 9, "slot widths in use are 4 and 9 bytes");

public:
    static constexpr int kSlotBytes = W;
    static constexpr int kGroupSlots = 8;

    // slot_count: a power of two of at least 8, so that groups stay inside
    // the table. Both widths take a slot count: the run tables of the model
    // set, sized in bytes (0x10000 << level), pass that size / 4.
    ChecksumHashTable(RunContext& run, int64_t slot_count)
        : storage_(run.ledger, slot_count * W), mask_(static_cast<uint32_t>(slot_count - 1)) {
        // On the zero-filled table this claims slot 0 with checksum 0, which
        // leaves every byte as it was; the 9-byte table may ignore `current`.
        current = lookup(0);
    }

    uint8_t* lookup(uint32_t h) {
        const uint16_t checksum = static_cast<uint16_t>((h ^ (h >> 16)) & 0xFFFF);
        uint8_t* const g = storage_.data() + static_cast<size_t>((h << 3) & mask_) * W;

        for (int j = 0; j < kGroupSlots; ++j) {
            uint8_t* s = g + j * W;
            // A free slot is claimed by the first context that reaches it, so
            // the search never looks past it.
            if (s[2] == 0) store_checksum(s, checksum);
            if (load_checksum(s) == checksum) {
                if (j > 0) {
                    uint8_t saved[W];
                    std::memcpy(saved, s, W);
                    shift_up(g, j);
                    std::memcpy(g, saved, W);
                }
                return g + 2;
            }
        }

        // Miss in a full group: the victim is the less important of the two
        // oldest slots, the older one on a tie.
        const int k = g[7 * W + 2] <= g[6 * W + 2] ? 7 : 6;
        shift_up(g, k);
        store_checksum(g, checksum);
        std::memset(g + 2, 0, W - 2);
        return g + 2;
    }

    int64_t slot_count() const { return static_cast<int64_t>(mask_) + 1; }
    // The raw storage, slot_count * W bytes (for tests and diagnostics).
    const uint8_t* storage() const { return storage_.data(); }

    // A payload pointer maintained by the user (the model set's run tables).
    uint8_t* current = nullptr;

private:
    // Low byte first on every processor.
    static uint16_t load_checksum(const uint8_t* s) { return load_le16(s); }
    static void store_checksum(uint8_t* s, uint16_t c) { store_le16(s, c); }

    // Slots g .. g+n-1 move to g+1 .. g+n; slot g+n is overwritten.
    static void shift_up(uint8_t* g, int n) { std::memmove(g + W, g, static_cast<size_t>(n) * W); }

    TrackedArray<uint8_t, 64> storage_;
    uint32_t mask_;
};

}  // namespace vorlix
