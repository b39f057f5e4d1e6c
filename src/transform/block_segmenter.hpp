// SPDX-License-Identifier: MIT
// Block segmentation: before a segment of a file is coded it is cut into
// typed blocks (JPEG images, x86 code, everything else), each written as a
// 5-byte header and its payload, EXE payloads through the address transform.
// The driver stages the result in memory, verifies it with the block
// decoder and codes it.
//
// The detector is a single forward pass over the input with two 32-bit shift
// registers and two 256-entry tables; where it cuts decides which models see
// which bytes, so its tests and thresholds are part of the archive format.
// It keeps nothing between calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "core/byte_stream.hpp"
#include "core/memory_ledger.hpp"
#include "transform/block_format.hpp"

namespace vorlix {

// Cuts the next n bytes of the input into blocks and writes headers and
// payloads to the output; leaves the input after the n bytes. The blocks
// always stand for exactly n file bytes: if the input ends early (a file
// that shrank after it was listed), what was read is written as a block of
// the open type and the missing bytes as a DEFAULT block of 255s, which the
// caller's verification then rejects.
// The input is read more than once (it must be able to seek back over the
// segment).
void encode_segment(MemoryLedger& ledger, ByteSource& input, ByteSink& output, int64_t n);

// Scans forward from the input's position, reading at most n bytes, while a
// block of the given type is open. Leaves the input where that block should
// end and returns the type of the block that follows: the given type when
// n bytes were read without a decision, none when the input ended first (the
// input is then at its end).
std::optional<BlockType> detect_next_block(MemoryLedger& ledger, ByteSource& input, int64_t n, BlockType type);

// Both on stdio streams, each left where the source or sink version leaves
// its stream.
void encode_segment(MemoryLedger& ledger, std::FILE* input, std::FILE* output, int64_t n);
std::optional<BlockType> detect_next_block(MemoryLedger& ledger, std::FILE* input, int64_t n, BlockType type);

}  // namespace vorlix
