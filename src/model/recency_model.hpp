// SPDX-License-Identifier: MIT
// RecencyModel: predicts from how long ago the current order-1 and order-2
// contexts were last seen, and from order-1 and order-2 contexts kept in
// three further small tables. Four context hash models of fixed size (the
// same at every level) take 12 contexts per byte in all.
//
// The model set calls predict() on every bit of a general-path byte at level
// 4 and above, after the bilevel image model. The position tables advance
// only at bit_index 0, with the byte just completed as b1; positions are
// those of the whole coded stream, across files. Every context value and its
// order is part of the archive format.
#pragma once

#include <cstdint>

#include "core/run_context.hpp"
#include "core/tracked_array.hpp"
#include "model/primitives/context_hash_model.hpp"

namespace vorlix {

class NeuralMixer;

class RecencyModel {
public:
    explicit RecencyModel(RunContext& run);
    RecencyModel(const RecencyModel&) = delete;
    RecencyModel& operator=(const RecencyModel&) = delete;

    // The most inputs predict() adds for one bit: 12 contexts over the four tables.
    static constexpr int kMixerInputs = 12 * ContextHashModel::kInputsPerContext;

    // Adds 72 inputs once a byte has been completed.
    // Deferred: the models' thread's form under compression over threads
    // (see ContextHashModel::mix).
    template <bool Deferred = false>
    void predict(NeuralMixer& mixer);

    // About 16 * log2(d) over the whole 32-bit range (0..511).
    static int distance_log(uint32_t d);

private:
    void begin_byte();

    RunContext* run_;
    TrackedArray<int32_t> last_seen1_;  // by byte value: where it was last the latest byte
    TrackedArray<int32_t> last_seen2_;  // by two-byte context
    // Four tables, mixed in this order: r1 takes the two recency contexts;
    // r2 the order-2, order-1 and position-parity contexts; r3 and r4 the
    // order-2 and order-1 contexts again in tables of other sizes.
    ContextHashModel tables_;
};

}  // namespace vorlix
