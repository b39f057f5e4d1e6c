// SPDX-License-Identifier: MIT
// SparseModel: contexts that skip bytes. Pairs of bytes from the last ten
// (adjacent and with gaps), single bytes with the match length, the high bits
// of the last three or four bytes, and a history of coarse character classes
// feed five context hash models, 51 contexts per byte in all.
//
// The model set calls predict() first among the level-4 models, on every bit
// of a general-path byte. Contexts are built at bit_index 0 only, so the match
// length and the main model's seen count are sampled at the first bit of a
// byte. The index of a context within its own hash model enters its key: the
// order of the set_context calls per model is part of the archive format.
#pragma once

#include <cstdint>

#include "core/run_context.hpp"
#include "model/primitives/context_hash_model.hpp"

namespace vorlix {

class NeuralMixer;

class SparseModel {
public:
    explicit SparseModel(RunContext& run);
    SparseModel(const SparseModel&) = delete;
    SparseModel& operator=(const SparseModel&) = delete;

    // The most inputs predict() adds for one bit: 51 contexts over the five tables.
    static constexpr int kMixerInputs = 51 * ContextHashModel::kInputsPerContext;

    // match_log: the model set's log of the match length (0..255); seen: the
    // main hash model's count of known contexts (0..9). Adds 306 inputs once a
    // byte has been completed.
    // Deferred: the models' thread's form under compression over threads
    // (see ContextHashModel::mix).
    template <bool Deferred = false>
    void predict(NeuralMixer& mixer, int match_log, int seen);

    // The coarse class of a byte: 0 for every even byte; for odd bytes 1 an
    // ASCII letter, 2 ASCII punctuation, 3 white space, 4 anything else.
    static int byte_class(int c);

    // Three bits per byte, newest in the low bits; never masked.
    uint32_t class_history() const { return class_history_; }

private:
    void begin_byte(uint32_t match_log, uint32_t seen);

    RunContext* run_;
    // The five tables, called A to E, held in mixing order (A, C, B, E, D):
    // one mix() call does the work of one call per table.
    ContextHashModel tables_;
    uint32_t class_history_ = 0;
};

}  // namespace vorlix
