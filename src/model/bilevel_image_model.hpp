// SPDX-License-Identifier: MIT
// BilevelImageModel: reads the data as a one-bit-per-pixel image with rows of
// 216 bytes (1728 pixels) and predicts each bit from the pixels already coded
// in its row and in the three rows above. Three two-dimensional pixel
// contexts index a fixed array of bit-history states directly (no hashing);
// each state becomes one input through its own state counter table.
//
// The model set calls predict() on every bit of the general path at level 4
// and above; nothing detects images for it, the mixer weights decide. The row
// words advance on every bit it is called for. The histories step with the
// plain table transition (no random step back), and the three index formulas
// are part of the archive format.
#pragma once

#include <cstdint>

#include "core/run_context.hpp"
#include "core/tracked_array.hpp"
#include "model/primitives/state_counter_table.hpp"

namespace vorlix {

class NeuralMixer;

class BilevelImageModel {
public:
    explicit BilevelImageModel(RunContext& run);
    BilevelImageModel(const BilevelImageModel&) = delete;
    BilevelImageModel& operator=(const BilevelImageModel&) = delete;

    // The inputs predict() adds on every bit: one per counter table.
    static constexpr int kMixerInputs = 3;

    // Adds 3 inputs on every bit.
    void predict(NeuralMixer& mixer);

    // The state indices used for the current bit: 0..255, 256..511 and
    // 512..66047.
    uint32_t index(int k) const { return index_[k]; }

private:
    RunContext* run_;
    TrackedArray<uint8_t> states_;
    StateCounterTable counters_[3];
    uint32_t index_[3] = {0, 0, 0};
    // Pixel words, shifted one bit per coded bit. row0_ holds the current
    // row's pixels (newest in bit 0); in the rows above bit 8 is the pixel
    // directly above the predicted one, bits 0..7 the pixels to its right.
    uint32_t row0_ = 0;
    uint32_t row1_ = 0;
    uint32_t row2_ = 0;
    uint32_t row3_ = 0;
};

}  // namespace vorlix
