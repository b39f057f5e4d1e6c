// SPDX-License-Identifier: MIT
// The encoding side of the executable-code address transform: one 64 KiB
// chunk at a time in a work buffer obtained per call, scanned backwards so
// that each step sees the bytes the later steps already rewrote.
#include "transform/exe_transform.hpp"

#include <sys/types.h>

#include "core/fatal_error.hpp"
#include "core/tracked_array.hpp"

namespace vorlix {

namespace {

constexpr int64_t kChunkSize = 65536;

}  // namespace

void encode_exe(MemoryLedger& ledger, ByteSource& input, ByteSink& output, int64_t length, int64_t begin) {
    TrackedArray<uint8_t> buffer(ledger, kChunkSize);
    put_exe_sub_header(PutToSink{&output}, static_cast<uint32_t>(length), static_cast<uint32_t>(begin));
    for (int64_t chunk = 0; chunk < length; chunk += kChunkSize) {
        const int64_t size = length - chunk < kChunkSize ? length - chunk : kChunkSize;
        if (input.read(buffer.data(), static_cast<size_t>(size)) != static_cast<size_t>(size))
            raise_fatal(Result::IO_ERROR, "encode_exe read error");
        for (int64_t i = size - 1; i >= 4; --i) {
            if ((buffer[i - 4] == 0xE8 || buffer[i - 4] == 0xE9) && (buffer[i] == 0x00 || buffer[i] == 0xFF)) {
                uint32_t v = static_cast<uint32_t>(buffer[i]) << 24 | static_cast<uint32_t>(buffer[i - 1]) << 16 |
                             static_cast<uint32_t>(buffer[i - 2]) << 8 | static_cast<uint32_t>(buffer[i - 3]);
                v += static_cast<uint32_t>(i + chunk + begin + 1);
                // Keep 25 bits and copy bit 24 upwards: the top byte is 00 or FF again.
                v = static_cast<uint32_t>(static_cast<int32_t>(v << 7) >> 7);
                buffer[i - 3] = static_cast<uint8_t>(v);
                buffer[i - 2] = static_cast<uint8_t>(v >> 8);
                buffer[i - 1] = static_cast<uint8_t>(v >> 16);
                buffer[i] = static_cast<uint8_t>(v >> 24);
            }
        }
        output.write(buffer.data(), static_cast<size_t>(size));
    }
}

void encode_exe(MemoryLedger& ledger, std::FILE* input, std::FILE* output, int64_t length, int64_t begin) {
    ByteSource in(file_source(input), ftello(input));
    ByteSink out(file_sink(output));
    // The streams are left where the bytes end, also when the read fails.
    struct Settle {
        ByteSource& in;
        ByteSink& out;
        std::FILE* input;
        ~Settle() {
            out.flush();
            fseeko(input, static_cast<off_t>(in.position()), SEEK_SET);
        }
    } settle{in, out, input};
    encode_exe(ledger, in, out, length, begin);
}

}  // namespace vorlix
