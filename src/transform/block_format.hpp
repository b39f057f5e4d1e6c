// SPDX-License-Identifier: MIT
// The block stream: what the segmenter writes, the block decoder reads back
// and the model set follows in the coded bytes. Every block opens with a
// 5-byte header, the type byte and the block's length in file bytes (32-bit,
// most significant byte first); an EXE block's payload begins with an 8-byte
// sub-header, the block's length and the file position of its first byte,
// 4 bytes each, most significant first. All of it is part of the archive
// format. Any other type value read back is treated like DEFAULT.
//
// Writers hand the bytes in stream order to `put(int byte)`, so the same
// rule fills the staged segment and feeds the coder. Readers take them from
// a byte source (`int decode_byte()`, -1 once it has ended).
#pragma once

#include <cstdint>

#include "core/byte_stream.hpp"

namespace vorlix {

enum class BlockType : int { DEFAULT = 0, JPEG = 1, EXE = 2 };

inline constexpr int kBlockHeaderSize = 5;   // the type, then the 4-byte length
inline constexpr int kExeSubHeaderSize = 8;  // length and begin, 4 bytes each

// Whether a type byte as read back opens an EXE block.
inline bool is_exe_block(int type) { return type == static_cast<int>(BlockType::EXE); }

// The stream bytes a block's payload takes after its header: an EXE block
// carries its sub-header besides its file bytes. Wraps around as a 32-bit
// value, whatever a damaged stream's length.
inline uint32_t block_payload_size(int type, uint32_t length) {
    return is_exe_block(type) ? length + kExeSubHeaderSize : length;
}

template <class Put>
void put_u32(Put&& put, uint32_t v) {
    put(static_cast<int>((v >> 24) & 0xFF));
    put(static_cast<int>((v >> 16) & 0xFF));
    put(static_cast<int>((v >> 8) & 0xFF));
    put(static_cast<int>(v & 0xFF));
}

template <class Put>
void put_block_header(Put&& put, BlockType type, uint32_t length) {
    put(static_cast<int>(type));
    put_u32(put, length);
}

template <class Put>
void put_exe_sub_header(Put&& put, uint32_t length, uint32_t begin) {
    put_u32(put, length);
    put_u32(put, begin);
}

// A writer into a byte sink (the segmenter's staged segment).
struct PutToSink {
    ByteSink* sink;
    void operator()(int c) const { sink->put(static_cast<uint8_t>(c)); }
};

// A byte of -1 (the source has ended) sets every higher bit, so a length
// read past the end is at least 0xFF000000: negative as a signed count.
template <class Source>
uint32_t read_u32(Source& source) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<uint32_t>(source.decode_byte());
    return v;
}

struct BlockHeader {
    int type;  // the type byte as read: -1 when the source has ended
    uint32_t length;
};

template <class Source>
BlockHeader read_block_header(Source& source) {
    const int type = source.decode_byte();
    return {type, read_u32(source)};
}

struct ExeSubHeader {
    uint32_t length;
    uint32_t begin;
};

template <class Source>
ExeSubHeader read_exe_sub_header(Source& source) {
    const uint32_t length = read_u32(source);
    return {length, read_u32(source)};
}

}  // namespace vorlix
