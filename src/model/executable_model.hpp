// SPDX-License-Identifier: MIT
// ExecutableModel: opcode contexts for x86 machine code. For each of the
// twelve most recent byte positions it assumes an opcode stood there and
// forms a context from that byte, the ModRM-like byte after it (register
// field masked out) and whether the two bytes before it were the prefixes
// 0x66, 0x67 or the escape 0x0F.
//
// The model set calls predict() on every bit of a general-path byte at level
// 4 and above, but only inside executable blocks; outside them the model is
// not called and its tables keep their contents. Contexts are rebuilt at
// bit_index 0 of every byte it is called for. Every context value is part of
// the archive format.
#pragma once

#include <cstdint>

#include "core/run_context.hpp"
#include "model/primitives/context_hash_model.hpp"

namespace vorlix {

class NeuralMixer;

class ExecutableModel {
public:
    static constexpr int kContextCount = 12;

    explicit ExecutableModel(RunContext& run);
    ExecutableModel(const ExecutableModel&) = delete;
    ExecutableModel& operator=(const ExecutableModel&) = delete;

    // The most inputs predict() adds for one bit.
    static constexpr int kMixerInputs = kContextCount * ContextHashModel::kInputsPerContext;

    // Adds 72 inputs once a byte has been completed.
    // Deferred: the models' thread's form under compression over threads
    // (see ContextHashModel::mix).
    template <bool Deferred = false>
    void predict(NeuralMixer& mixer);

    // The context for an opcode assumed at offset i (0..11: the opcode is the
    // byte i + 1 back), with `extra` (a byte) in bits 20..27.
    uint32_t opcode_context(int i, int extra) const;

private:
    RunContext* run_;
    ContextHashModel hashes_;
};

}  // namespace vorlix
