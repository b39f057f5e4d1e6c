// SPDX-License-Identifier: MIT
// Multi-byte values kept in byte arrays, assembled from their bytes in a
// fixed order so that tables and streams mean the same on every processor,
// whatever its own byte order. Compilers turn these into one plain (or, on a
// big-endian processor, one byte-reversing) load or store.
#pragma once

#include <cstdint>

namespace vorlix {

inline uint16_t load_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline void store_le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace vorlix
