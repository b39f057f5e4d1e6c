// SPDX-License-Identifier: MIT
// MatchModel: finds the most recent earlier place in the history where the
// bytes before the current position occurred and predicts that the byte
// which followed there comes again. It runs on every coded bit, on all paths
// of the model set, adds three inputs to the main mixer and returns the match
// length fixed at the last byte boundary (the model set turns it into
// `match_log` for a weight-set selection and for two level-4 models).
//
// Every step here is part of the archive format: the hash, the acceptance
// test of a candidate, the length cap and the order of the three inputs.
#pragma once

#include <cstdint>

#include "core/run_context.hpp"
#include "core/tracked_array.hpp"
#include "model/primitives/direct_counter_table.hpp"
#include "model/primitives/neural_mixer.hpp"

namespace vorlix {

class MatchModel {
public:
    // Longest match the model keeps; an extension at the byte boundary may
    // report one more before the per-bit cap applies.
    static constexpr int kMaxLength = 65534;
    // The inputs predict() adds on every bit: two from the match, one from
    // the counter table.
    static constexpr int kMixerInputs = 3;

    // The tables are sized by the compression level in force now.
    explicit MatchModel(RunContext& run);

    // Adds three inputs; returns the match length fixed at the last byte
    // boundary (0..65535).
    int predict(NeuralMixer& mixer);

private:
    void start_byte();

    RunContext* run_;
    TrackedArray<uint32_t> table_;  // position of the byte that followed each hashed context; 0 = empty
    uint32_t table_mask_;
    DirectCounterTable counters_;
    int match_length_ = 0;
    uint32_t match_pointer_ = 0;
    uint32_t match_hash_ = 0;
    int returned_length_ = 0;
};

}  // namespace vorlix
