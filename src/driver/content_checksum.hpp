// SPDX-License-Identifier: MIT
// The checksum that an archive's trailer keeps of every file's original
// bytes and of the header and coded data: CRC-64 (the polynomial of ECMA-182,
// as xz uses it; liblzma's wherever the build has it, see driver/crc64), so
// that any tool with that library can check a value by itself. Bytes are gathered in a small buffer and handed to the
// library in blocks, since a call per byte would cost more than the CRC.
//
// Every value written into a trailer comes from here; reader and writer must
// agree on it bit for bit (the initial value 0, the order of the bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/byte_stream.hpp"

namespace vorlix {

class ContentChecksum {
public:
    void add(int byte) {
        buffer_[used_++] = static_cast<uint8_t>(byte);
        if (used_ == sizeof buffer_) flush();
    }
    void add(const uint8_t* bytes, size_t count);
    uint64_t value() {
        flush();
        return crc_;
    }

private:
    void flush();

    uint64_t crc_ = 0;
    size_t used_ = 0;
    uint8_t buffer_[4096];
};

// The checksum of the next `length` bytes of `stream`. Returns false when the
// stream ends or fails before that many bytes were read.
bool checksum_of_stream(ByteSource& stream, int64_t length, uint64_t& checksum);

}  // namespace vorlix
