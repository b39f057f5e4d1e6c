// SPDX-License-Identifier: MIT
// CRC-64 with the polynomial of ECMA-182, reflected, initial and final value
// inverted: the checksum xz and liblzma compute, and the one an archive's
// trailer keeps. Where liblzma is at hand (every Linux build) `crc64_update`
// is its lzma_crc64; a build without it (Windows, where the distribution
// ships no liblzma for the cross compiler) uses the table-driven form below.
// Both are held to each other by the tests on every build that has both, so
// a Windows archive's trailer is the Linux one's bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlix {

// The CRC of `count` more bytes after a CRC of `crc` (0 to start), as lzma_crc64.
uint64_t crc64_update(const uint8_t* bytes, size_t count, uint64_t crc);

// The table-driven form, a byte at a time (the fallback above).
uint64_t crc64_bytewise(const uint8_t* bytes, size_t count, uint64_t crc);

}  // namespace vorlix
