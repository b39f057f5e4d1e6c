// SPDX-License-Identifier: MIT
// The block decoder: turns the decoded data stream (block headers and
// payloads) back into file bytes, undoing the executable transform. One per
// run, shared by extraction and by the compressor's verification pass; its
// state carries across segments and files, and during extraction every file
// starts at a block boundary.
//
// A Source is anything with `int decode_byte()` (the arithmetic coder when
// extracting, the compressor's verification source, or a test stand-in); -1
// means the source has ended. A source may also offer `bool exhausted()`,
// true once it has read past the end of a complete stream; then empty
// headers stop being skipped, so a truncated stream that decodes as zeros
// cannot hold the decoder in a loop.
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
            // A header cut by the end of the source has a negative length.
            remaining_ = static_cast<int32_t>(header.length);
            if (remaining_ < 0) {
                remaining_ = 1;
                break;
            }
            if constexpr (requires { source.exhausted(); }) {
                if (remaining_ == 0 && source.exhausted()) remaining_ = 1;
            }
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
