// SPDX-License-Identifier: MIT
// CRC-64 (driver/crc64), in blocks.
#include "driver/content_checksum.hpp"

#include "driver/crc64.hpp"

namespace vorlix {

// Bytes still in the buffer enter the CRC before a block does, so the value depends on byte order
// alone, however single bytes and blocks are mixed.
void ContentChecksum::add(const uint8_t* bytes, size_t count) {
    flush();
    crc_ = crc64_update(bytes, count, crc_);
}

void ContentChecksum::flush() {
    if (used_ == 0) return;
    crc_ = crc64_update(buffer_, used_, crc_);
    used_ = 0;
}

bool checksum_of_stream(ByteSource& stream, int64_t length, uint64_t& checksum) {
    uint8_t block[16384];
    uint64_t crc = 0;
    while (length > 0) {
        // A length of 20000 is read as 16384, then 3616 bytes, never past the range.
        const size_t want = length < static_cast<int64_t>(sizeof block) ? static_cast<size_t>(length) : sizeof block;
        const size_t got = stream.read(block, want);
        crc = crc64_update(block, got, crc);
        length -= static_cast<int64_t>(got);
        // The caller's checksum stays unchanged here.
        if (got < want) return false;
    }
    checksum = crc;
    return true;
}

}  // namespace vorlix
