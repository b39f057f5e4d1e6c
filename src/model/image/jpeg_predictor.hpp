// SPDX-License-Identifier: MIT
// JpegPredictor: the prediction step of the JPEG model. Inside scan data
// every coded bit is the next bit of a Huffman code or of its extra bits;
// this predicts it from 19 contexts built out of the decoder's state (the
// coefficient's place in block and MCU, the code bits so far, the previous
// symbols, DC values and block statistics, and the coefficients at the same
// place one MCU back and one MCU row up). Each context selects a slot of
// seven bit histories in a 9-byte-slot hash table; each history is turned
// into a probability by a state map of its own; a mixer of its own and two
// secondary estimators combine them into the one input the JPEG model gives
// the main mixer.
//
// One slot serves three code bits: looked up at the first, the pointers then
// move inside it by the bits decoded. The pointers keep their byte position
// in the table even when a later look-up moves the slot away: that is the
// format, never "fix" it. Every hash argument, input order, shift and table
// size here is part of the archive format.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "core/run_context.hpp"
#include "model/image/jpeg_decoder_state.hpp"
#include "model/primitives/checksum_hash_table.hpp"
#include "model/primitives/neural_mixer.hpp"
#include "model/primitives/secondary_estimator.hpp"
#include "model/primitives/state_counter_table.hpp"

namespace vorlix {

// Natural (row-major) position of each zigzag index, as in ITU-T T.81: the
// column of zigzag index z is the low 3 bits, the row the high 3 bits.
inline constexpr uint8_t kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

class JpegPredictor {
public:
    static constexpr int kContexts = 19;

    // Builds the tables with the level in run.state.compression_level.
    explicit JpegPredictor(RunContext& run);
    JpegPredictor(const JpegPredictor&) = delete;
    JpegPredictor& operator=(const JpegPredictor&) = delete;

    // Learns the bit just coded, then adds exactly one input to `main` and
    // returns true; or returns false without an input when the block layout
    // is inconsistent (the JPEG model then ends the image).
    bool predict(NeuralMixer& main, const JpegDecoderState& decoder);

    int group_counter() const { return group_counter_; }
    uint32_t context_word(int i) const { return context_words_[static_cast<size_t>(i)]; }
    // The bit-history state context i will learn into at the next call.
    const uint8_t* slot(int i) const { return slots_[static_cast<size_t>(i)]; }

private:
    void prefetch_group(uint32_t h) const;

    template <size_t... I>
    static std::array<StateCounterTable, sizeof...(I)> make_state_maps(RunContext& run, std::index_sequence<I...>) {
        return {{((void)I, StateCounterTable(run))...}};
    }

    void compute_contexts(const JpegDecoderState& d, uint32_t hc, int c, int cz);

    RunContext* run_;
    ChecksumHashTable<9> histories_;
    std::array<uint32_t, kContexts> context_words_{};
    std::array<uint8_t*, kContexts> slots_{};  // null until the first look-up
    std::array<StateCounterTable, kContexts> state_maps_;
    NeuralMixer mixer_;
    SecondaryEstimator refiner1_;
    SecondaryEstimator refiner2_;
    int group_counter_ = 0;
};

}  // namespace vorlix
