// SPDX-License-Identifier: MIT
// DistanceModel: predicts from the last byte combined with the distance back
// to the most recent zero byte, space and line end (line feed, carriage
// return or 0xFF), through one context hash model with three contexts.
//
// The model set calls predict() on every bit of a general-path byte at level
// 4 and above, right after the sparse model. The marker positions advance
// only at bit_index 0, with the byte just completed as b1, and persist across
// files. Every context value is part of the archive format.
#pragma once

#include <cstdint>

#include "core/run_context.hpp"
#include "model/primitives/context_hash_model.hpp"

namespace vorlix {

class NeuralMixer;

class DistanceModel {
public:
    explicit DistanceModel(RunContext& run);
    DistanceModel(const DistanceModel&) = delete;
    DistanceModel& operator=(const DistanceModel&) = delete;

    // The most inputs predict() adds for one bit: three contexts.
    static constexpr int kMixerInputs = 3 * ContextHashModel::kInputsPerContext;

    // Adds 18 inputs once a byte has been completed.
    // Deferred: the models' thread's form under compression over threads
    // (see ContextHashModel::mix).
    template <bool Deferred = false>
    void predict(NeuralMixer& mixer);

    // The distances (each capped at 255) built at the last byte boundary:
    // 0 to the last zero byte, 1 to the last space, 2 to the last line end.
    int distance(int k) const { return distances_[k]; }

private:
    void begin_byte();

    RunContext* run_;
    ContextHashModel hashes_;
    // The position just after the last marker byte of each kind.
    int32_t zero_at_ = 0;
    int32_t space_at_ = 0;
    int32_t line_end_at_ = 0;
    int distances_[3] = {0, 0, 0};
};

}  // namespace vorlix
