// SPDX-License-Identifier: MIT
// JpegDecoderState: what the JPEG model's Huffman decoder knows about the
// scan it follows, kept in one place because two units share it: the decoder
// (jpeg_model.cpp) is its only writer, one bit at a time as the scan's bits
// are coded, and the coefficient predictor (jpeg_predictor.cpp) reads it
// after each bit to build its contexts.
//
// Every field is part of the archive format: the predictor hashes them, so
// a field that is reset one bit too early or too late changes the archive.
// Fields survive from one image to the next unless the image start resets
// them (see JpegModel::start_image); the predictor relies on that for the
// header bytes of a new scan.
#pragma once

#include <cstdint>

#include "core/run_context.hpp"
#include "core/tracked_array.hpp"

namespace vorlix {

struct JpegDecoderState {
    static constexpr int kMaxBlocks = 10;               // blocks per MCU
    static constexpr int kHistoryBytes = 131072;        // coefficient ring
    static constexpr uint32_t kHistoryMask = kHistoryBytes - 1;

    explicit JpegDecoderState(RunContext& run)
        : block_component(run.ledger, kMaxBlocks),
          dc_prediction(run.ledger, 4),
          coefficient_history(run.ledger, kHistoryBytes) {}

    // MCU layout of the scan: the scan component index (0..3) of each block.
    TrackedArray<int32_t> block_component;
    int mcus_per_row = 0;

    int mcu_size = 0;      // coefficient positions per MCU (blocks * 64); 0 = no layout
    int mcu_position = 0;  // 64 * block + zigzag index
    int mcu_column = 0;    // MCU index within its row

    TrackedArray<int32_t> dc_prediction;  // running DC value per scan component
    int last_dc = 0;                      // DC value of the latest block

    // One byte per coefficient position in coding order (ring), and the
    // number of positions written; the ring index is the count masked.
    TrackedArray<uint8_t> coefficient_history;
    uint32_t coefficient_count = 0;

    // The current code: Huffman code bits then extra bits, as read so far.
    uint32_t code_register = 0;
    int code_bits = 0;
    int code_length = 0;  // length of the Huffman code once it is decoded
    int run_size = -1;    // decoded symbol (run << 4 | size); -1 = not yet known

    int run_size_history[3] = {0, 0, 0};  // symbols of the last three coefficients, newest first
    int size_sum = 0;                     // DC size + sizes of the nonzero ACs of the current block
    int size_sum_history[3] = {0, 0, 0};  // size_sum of the blocks 1, 2 and 3 back
    uint32_t code_hash = 0;               // hash of the bits of the last completed coefficient

    uint8_t history_at(uint32_t index) const { return coefficient_history[index & kHistoryMask]; }
};

}  // namespace vorlix
