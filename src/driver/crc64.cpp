// SPDX-License-Identifier: MIT
// CRC-64: liblzma's where the build has it, else a 256-entry table built at
// compile time (one byte per step; a trailer checksum is not on the per-bit
// path, so a slicing form would buy little).
#include "driver/crc64.hpp"

#include <array>

#if defined(VORLIX_HAVE_LIBLZMA)
#include <lzma.h>
#endif

namespace vorlix {

namespace {

// ECMA-182's polynomial, bit-reversed.
constexpr uint64_t kReflectedPolynomial = 0xC96C5795D7870F42u;

constexpr std::array<uint64_t, 256> make_table() {
    std::array<uint64_t, 256> table{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint64_t value = byte;
        for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ ((value & 1) ? kReflectedPolynomial : 0);
        table[byte] = value;
    }
    return table;
}

constexpr std::array<uint64_t, 256> kTable = make_table();

}  // namespace

uint64_t crc64_bytewise(const uint8_t* bytes, size_t count, uint64_t crc) {
    crc = ~crc;
    for (size_t i = 0; i < count; ++i) crc = kTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint64_t crc64_update(const uint8_t* bytes, size_t count, uint64_t crc) {
#if defined(VORLIX_HAVE_LIBLZMA)
    return lzma_crc64(bytes, count, crc);
#else
    return crc64_bytewise(bytes, count, crc);
#endif
}

}  // namespace vorlix
