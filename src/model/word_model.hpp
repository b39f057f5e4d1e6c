// SPDX-License-Identifier: MIT
// WordModel: the text model of the general path. It folds ASCII letters to
// lower case, hashes the word being written and the four words before it,
// keeps a running hash of every letter ever seen, and tracks line feeds to
// form column contexts and the byte in the same column of the line above.
//
// The model set calls predict() on every bit of a general-path byte at level
// 4 and above. The word and line state advances only at bit_index 0, with the
// byte just completed as b1, so bytes coded on other paths are seen only as
// that last byte. Every context value and its order is part of the archive
// format: change nothing without the golden archives.
#pragma once

#include <cstdint>

#include "core/run_context.hpp"
#include "model/primitives/context_hash_model.hpp"

namespace vorlix {

class NeuralMixer;

class WordModel {
public:
    static constexpr int kContextCount = 20;

    explicit WordModel(RunContext& run);
    WordModel(const WordModel&) = delete;
    WordModel& operator=(const WordModel&) = delete;

    // The most inputs predict() adds for one bit.
    static constexpr int kMixerInputs = kContextCount * ContextHashModel::kInputsPerContext;

    // Adds 6 inputs per context set for the current byte (120 once a byte
    // has been completed).
    // Deferred: the models' thread's form under compression over threads
    // (see ContextHashModel::mix).
    template <bool Deferred = false>
    void predict(NeuralMixer& mixer);

    // The context values built at the last byte boundary, in the order they
    // were given to the hash model.
    uint32_t context(int i) const { return contexts_[i]; }

private:
    void begin_byte();

    RunContext* run_;
    ContextHashModel hashes_;
    uint32_t word0_ = 0;  // the word being written
    uint32_t word1_ = 0;  // the previous four words, each scaled when it moved
    uint32_t word2_ = 0;
    uint32_t word3_ = 0;
    uint32_t word4_ = 0;
    uint32_t text0_ = 0;  // every letter ever seen; never cleared
    int32_t line_start_ = -2;           // position of the last line feed
    int32_t previous_line_start_ = -3;  // position of the line feed before it
    uint32_t contexts_[kContextCount] = {};
};

}  // namespace vorlix
