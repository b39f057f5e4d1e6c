// SPDX-License-Identifier: MIT
// The two 32-bit hashes that turn context values into table keys.
// `context_hash` mixes up to five values (an omitted trailing value counts as
// 0xFFFFFFFF); `context_slot_key` spreads one context value of a context hash
// model by the context's index, so equal values in different contexts land
// in different slots. Both run once per context per byte. All arithmetic
// wraps modulo 2^32 and every shift is logical: the multipliers, shifts and
// argument positions are part of the archive format.
#pragma once

#include <cstdint>

namespace vorlix {

constexpr uint32_t context_hash(uint32_t x0, uint32_t x1, uint32_t x2 = 0xFFFFFFFF, uint32_t x3 = 0xFFFFFFFF,
                                uint32_t x4 = 0xFFFFFFFF) {
    const uint32_t h = x0 * 200002979u + x1 * 30005491u + x2 * 50004239u + x3 * 70004807u + x4 * 110002499u;
    return h ^ (h >> 9) ^ (x0 >> 2) ^ (x1 >> 3) ^ (x2 >> 4) ^ (x3 >> 5) ^ (x4 >> 6);
}

constexpr uint32_t context_slot_key(uint32_t value, uint32_t index) {
    uint32_t a = value * 987654323u + index;
    a = (a << 16) | (a >> 16);
    return a * 123456791u + index;
}

}  // namespace vorlix
