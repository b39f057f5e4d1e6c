// SPDX-License-Identifier: MIT
// The executable-code address transform. x86 CALL (E8) and JMP (E9) carry a
// 32-bit operand relative to the next instruction, so calls to one function
// have different bytes; inside an EXE block the encoder rewrites each operand
// whose top byte is 00 or FF into the absolute file position of its target
// (25 bits, sign-extended), so that repeated targets repeat and the models
// can predict them. The decoder undoes it while the block is decoded.
//
// The encoder scans each 64 KiB chunk backwards and the decoder forwards, so
// overlapping patterns may not come back exactly; the caller verifies every
// segment and falls back to an untransformed block. Patterns never straddle
// a 64 KiB chunk of the block, on both sides: keep the chunk test identical.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/byte_stream.hpp"
#include "core/memory_ledger.hpp"
#include "transform/block_format.hpp"

namespace vorlix {

// Reads `length` bytes from the input's position and writes the EXE payload:
// length and begin (the file position of the block's first byte), 4 bytes
// each, most significant first, then the transformed bytes. A short read
// ends the run with "encode_exe read error".
void encode_exe(MemoryLedger& ledger, ByteSource& input, ByteSink& output, int64_t length, int64_t begin);
// The same from and to stdio streams, each left after what was read or written.
void encode_exe(MemoryLedger& ledger, std::FILE* input, std::FILE* output, int64_t length, int64_t begin);

// The decoding side. One per run (owned by the block decoder): its state
// carries across blocks and files, and at the end of every complete EXE
// block no byte is held back, so the next call reads the next sub-header.
class ExeDecoder {
public:
    // The next file byte of the current EXE block, reading payload bytes
    // through source.decode_byte(). Called exactly once per file byte.
    template <class Source>
    int decode_exe(Source& source) {
        if (offset_ == size_ && held_ == 0) read_sub_header(source);
        while (offset_ < size_ && held_ < 5) {
            for (int k = 4; k > 0; --k) c_[k] = c_[k - 1];
            c_[0] = source.decode_byte();
            ++held_;
            ++offset_;
        }
        if (held_ == 5 && (c_[4] == 0xE8 || c_[4] == 0xE9) && (c_[0] == 0x00 || c_[0] == 0xFF) &&
            (((offset_ - 5) ^ (offset_ - 1)) & 0xFFFF0000u) == 0) {
            uint32_t v = static_cast<uint32_t>(c_[0]) << 24 | static_cast<uint32_t>(c_[1] & 0xFF) << 16 |
                         static_cast<uint32_t>(c_[2] & 0xFF) << 8 | static_cast<uint32_t>(c_[3] & 0xFF);
            // offset now counts the operand's last byte: this subtracts the
            // file position just after the operand.
            v = v - begin_ - offset_;
            v = static_cast<uint32_t>(static_cast<int32_t>(v << 7) >> 7);
            c_[3] = static_cast<int>(v & 0xFF);
            c_[2] = static_cast<int>((v >> 8) & 0xFF);
            c_[1] = static_cast<int>((v >> 16) & 0xFF);
            c_[0] = static_cast<int>((v >> 24) & 0xFF);
        }
        --held_;
        return c_[held_];
    }

    void reset() { *this = ExeDecoder(); }
    int held() const { return held_; }

private:
    template <class Source>
    void read_sub_header(Source& source) {
        offset_ = 0;
        const ExeSubHeader header = read_exe_sub_header(source);
        size_ = header.length;
        begin_ = header.begin;
        // No writer makes an empty sub-header (its length is the block's):
        // one stands for one byte, so that a damaged stream cannot hold the
        // decoder in a run of them.
        if (size_ == 0) size_ = 1;
    }

    uint32_t size_ = 0;
    uint32_t begin_ = 0;
    uint32_t offset_ = 0;
    int held_ = 0;
    int c_[5] = {0, 0, 0, 0, 0};  // held-back bytes, c_[0] the newest
};

}  // namespace vorlix
