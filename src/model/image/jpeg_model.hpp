// SPDX-License-Identifier: MIT
// JpegModel: follows baseline JPEG images as their bytes pass through the
// coded stream and predicts the bits of their entropy-coded scan data. It
// finds images by itself from the coded bytes (SOI directly followed by an
// APPn marker), wherever they occur, and ignores the block types.
//
// The model set calls predict() first among its models on every coded bit,
// after the coding state has been advanced. At byte boundaries a small
// marker parser watches the last five bytes; at the first bit of the scan
// data it builds the Huffman tables and the MCU layout from the header bytes
// still in the history; from then on the decoder reads the scan one bit at
// a time, exactly as the bits are coded, and keeps the coefficient
// bookkeeping the predictor (jpeg_predictor.hpp) reads. Only the first scan
// of an image is followed.
//
// Rules a maintainer must not break: everything here depends only on bytes
// already coded, so compression and extraction agree; malformed data never
// stops a run: every inconsistency silently "ends the image" (state IDLE)
// and the model waits for the next SOI + APPn; every table index is tested
// or masked before use. A byte keeps one answer (claimed or not) for all its
// bits, because the model set chooses its path per bit and a byte must stay
// on one path.
#pragma once

#include <cstdint>
#include <optional>

#include "core/run_context.hpp"
#include "core/tracked_array.hpp"
#include "model/image/image_report.hpp"
#include "model/image/jpeg_decoder_state.hpp"
#include "model/image/jpeg_predictor.hpp"
#include "model/primitives/neural_mixer.hpp"

namespace vorlix {

enum class JpegState { IDLE, HEADER, SCAN };

class JpegModel {
public:
    // Allocates the parser's arrays; the predictor's tables follow at the
    // first prediction of the run, with the level then in force. Each image
    // whose header it accepts goes to `reports`.
    JpegModel(RunContext& run, ImageReports reports);
    JpegModel(const JpegModel&) = delete;
    JpegModel& operator=(const JpegModel&) = delete;

    // The most inputs predict() adds for one bit.
    static constexpr int kMixerInputs = 1;

    // Once per coded bit. Returns 1 when it has added its one input to
    // `mixer`; otherwise adds nothing and returns the byte's claim (1 while
    // the rest of a byte that began inside a scan is coded, else 0).
    int predict(NeuralMixer& mixer);

    JpegState state() const { return state_; }
    const JpegDecoderState& decoder() const { return decoder_; }
    bool predictor_built() const { return predictor_.has_value(); }

private:
    // One row per code length of a Huffman table: codes first_code ..
    // end_code - 1 have that length; the first one's value is at value_index.
    struct HuffmanRow {
        int32_t first_code;
        int32_t end_code;
        int32_t value_index;
    };
    static constexpr int kTableSlots = 8;  // 4 * class + id
    static constexpr int kDhtSlots = 8;

    // Each returns false when the call must return at once (the image may
    // have been abandoned).
    bool parse_markers();
    bool set_up_scan();
    bool read_huffman_tables();
    bool decode_bit(int y);
    // The steps of decode_bit.
    bool decode_symbol();
    bool book_dc();
    bool book_ac();

    void start_image();
    // Ends the image (malformed data, or the end of the followed scan) and
    // returns false, the answer of every step that meets it.
    bool abandon_image() {
        state_ = JpegState::IDLE;
        return false;
    }
    void restart_interval();
    void reset_code();
    void write_coefficient(uint8_t byte);

    // History bytes: back(k) relative to the byte being coded, or absolute.
    int back(uint32_t k) const { return run_->history.back(k); }
    int at(int32_t position) const { return run_->history.at(static_cast<uint32_t>(position)); }

    RunContext* run_;

    JpegState state_ = JpegState::IDLE;
    int byte_claim_ = 0;
    int skip_count_ = 0;
    int32_t sos_position_ = 0;
    int32_t scan_start_ = 0;     // 0 = no SOS since the image start
    int32_t sof0_position_ = 0;  // 0 = none
    TrackedArray<int32_t> dht_positions_;
    int dht_count_ = 0;

    TrackedArray<HuffmanRow> huffman_rows_;  // slot * 16 + (length - 1)
    TrackedArray<uint8_t> huffman_values_;   // slot t owns 256 * t .. 256 * t + 255
    int block_dc_table_[JpegDecoderState::kMaxBlocks] = {};
    int block_ac_table_[JpegDecoderState::kMaxBlocks] = {};

    JpegDecoderState decoder_;
    std::optional<JpegPredictor> predictor_;
    ImageReports reports_;
};

}  // namespace vorlix
