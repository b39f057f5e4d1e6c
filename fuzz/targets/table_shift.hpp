// SPDX-License-Identifier: MIT
// The model table sizes of one fuzz input. The targets run their models with
// every level-sized table (and the fixed counter tables whose index is
// masked) 2^kScaledTableShift times smaller, down to the floor the run state
// keeps (RunContext::table_shift), so that an input costs the start-up of a
// few MB instead of the level's full tables. One input in sixteen, chosen by
// a hash of all its bytes, keeps the full-size tables, so that index
// arithmetic over the large masks stays under test too. The choice depends
// only on the bytes, so a kept input replays at the sizes it was found with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlix::fuzz {

constexpr int kScaledTableShift = 10;

inline int table_shift_for(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (size_t k = 0; k < size; ++k) h = (h ^ data[k]) * 16777619u;
    return (h >> 28) == 0 ? 0 : kScaledTableShift;
}

}  // namespace vorlix::fuzz
