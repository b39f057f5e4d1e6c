// SPDX-License-Identifier: MIT
// The block decoder: turns the decoded data stream (block headers and
// payloads) back into file bytes, undoing the executable transform. One per
// run, shared by extraction and by the compressor's verification pass; its
// state carries across segments and files, and during extraction every file
// starts at a block boundary.
//
// A Source is anything with `int decode_byte()` (the arithmetic coder when
// extracting, the compressor's verification source, or a test stand-in); -1
// means the source has ended.
//
// No writer makes an empty block or an empty executable sub-header, so a
// length of 0 can only come from a damaged or crafted stream; it stands for
// one byte, as a length cut by the end of the source does. Skipping such
// headers instead would let a stream of a few bytes, decoding as zeros ever
// more cheaply as the models learn them, hold the decoder for hours (some
// three thousand headers per byte of the stream).
#pragma once

#include <cstdint>

#include "transform/block_format.hpp"
#include "transform/exe_transform.hpp"

namespace vorlix {

class BlockDecoder {
public:
    template <class Source>
    int next_byte(Source& source) {
        while (remaining_ == 0) {
            const BlockHeader header = read_block_header(source);
            type_ = header.type;
            // A header cut by the end of the source has a negative length;
            // that and an empty block stand for one byte.
            remaining_ = static_cast<int32_t>(header.length);
            if (remaining_ <= 0) remaining_ = 1;
        }
        --remaining_;
        if (is_exe_block(type_)) return exe_.decode_exe(source);
        return source.decode_byte();
    }

    // Back to a block boundary with nothing held back (the state of a fresh run).
    void reset() {
        remaining_ = 0;
        type_ = 0;
        exe_.reset();
    }

    // File bytes still to come from the current block.
    int32_t remaining() const { return remaining_; }
    int type() const { return type_; }

private:
    int32_t remaining_ = 0;
    int type_ = 0;  // the type byte as read; anything but JPEG or EXE acts as DEFAULT
    ExeDecoder exe_;
};

}  // namespace vorlix
