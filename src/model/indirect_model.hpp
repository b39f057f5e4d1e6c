// SPDX-License-Identifier: MIT
// IndirectModel: predicts from what followed earlier occurrences of the
// current order-1 and order-2 contexts. For every byte value it remembers the
// last four bytes that came after it, for every pair of bytes the last two,
// and uses those remembered bytes with the current context as contexts of its
// hash model. Two direct counter tables, selected by the match length and by
// the main model's seen count, add one input each.
//
// The model set calls predict() on every bit of a general-path byte at level
// 4 and above, after the word model. The follower tables advance only at
// bit_index 0, with the byte just completed as b1. The order of the updates
// and of the inputs is part of the archive format.
#pragma once

#include <cstdint>

#include "core/run_context.hpp"
#include "core/tracked_array.hpp"
#include "model/primitives/context_hash_model.hpp"
#include "model/primitives/direct_counter_table.hpp"

namespace vorlix {

class NeuralMixer;

class IndirectModel {
public:
    explicit IndirectModel(RunContext& run);
    IndirectModel(const IndirectModel&) = delete;
    IndirectModel& operator=(const IndirectModel&) = delete;

    // The most inputs predict() adds for one bit: five hash contexts and the
    // two counter tables.
    static constexpr int kMixerInputs = 5 * ContextHashModel::kInputsPerContext + 2;

    // match_log: the model set's log of the match length (0..255); seen: the
    // main hash model's count of known contexts (0..9). Adds 30 hash-model
    // inputs (once a byte has been completed), then one per counter table.
    // Deferred: the models' thread's form under compression over threads
    // (see ContextHashModel::mix).
    template <bool Deferred = false>
    void predict(NeuralMixer& mixer, int match_log, int seen);

    // The last four bytes that followed byte value c, the most recent in the
    // low eight bits.
    uint32_t followers1(int c) const { return followers1_[static_cast<size_t>(c)]; }
    // The last two bytes that followed the pair (older, newer).
    uint16_t followers2(int older, int newer) const { return followers2_[static_cast<size_t>(older * 256 + newer)]; }

private:
    void begin_byte(int match_log, int seen);

    RunContext* run_;
    TrackedArray<uint32_t> followers1_;
    TrackedArray<uint16_t> followers2_;
    ContextHashModel hashes_;
    DirectCounterTable by_match_;  // selected by the match length
    DirectCounterTable by_seen_;   // selected by the seen count: only rows 0..9 are used
};

}  // namespace vorlix
