// SPDX-License-Identifier: MIT
// StateCounterTable: one adaptive probability per bit-history state (256
// counters), owned per context by the models that keep bit histories, so the
// same state number learns a separate probability in each context. Counters
// are 16-bit probabilities of a 1 (times 65536), started from the state's
// counts and moved 1/256 of the way toward each bit.
//
// Learning is lazy: each call first teaches the bit just coded
// (CodingState::bit) to the counter the previous call read, then reads the
// counter of the given state and adds its inputs to the mixer. The first call
// of a fresh table therefore learns into counter 0. Owners call it once per
// bit they predict. The rounding (+128, arithmetic >> 8) and the order of the
// inputs are part of the archive format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/coding_state.hpp"
#include "core/tracked_array.hpp"
#include "model/primitives/bit_history.hpp"
#include "model/primitives/neural_mixer.hpp"
#include "model/primitives/probability_domain.hpp"

namespace vorlix {

struct RunContext;

// A counter after learning `bit`: 1/256 of the way toward 0 or 65536,
// rounded (+128, arithmetic >> 8).
inline int learned_counter(int counter, int bit) { return counter + (((bit << 16) - counter + 128) >> 8); }

class StateCounterTable {
public:
    explicit StateCounterTable(RunContext& run);
    StateCounterTable(const StateCounterTable&) = delete;
    StateCounterTable& operator=(const StateCounterTable&) = delete;

    // One input: the counter's stretched probability.
    void feed(NeuralMixer& mixer, int state) { mixer.add(logit(learn_and_read(state) >> 4)); }

    // Five inputs (the stretched probability, its byte-scaled form, and three
    // that are non-zero only for histories holding a single kind of bit);
    // returns 1 when the history is not empty.
    int feed_history(NeuralMixer& mixer, int state) {
        const int p = learn_and_read(state) >> 4;
        const int st = logit(p) >> 2;
        const int q = p >> 4;
        const int r = 255 - q;
        // All-ones masks for "no 0s seen" and "no 1s seen": the three
        // one-sided inputs are then selections instead of branches.
        const int one_sided = kOneSidedHistory[static_cast<size_t>(state)];
        static_assert(kNoZeros == 1 && kNoOnes == 2);
        const int only_ones = -(one_sided & kNoZeros);
        const int only_zeros = -(one_sided >> 1);
        int16_t* in = mixer.extend(5);
        in[0] = static_cast<int16_t>(st);
        in[1] = static_cast<int16_t>(q - r);
        in[2] = static_cast<int16_t>((st & only_ones) - (st & only_zeros));
        in[3] = static_cast<int16_t>((q & only_ones) - (r & only_zeros));
        in[4] = static_cast<int16_t>((q & only_zeros) - (r & only_ones));
        return state > 0 ? 1 : 0;
    }

    int counter(int state) const { return counters_[static_cast<size_t>(state)]; }

private:
    // Teaches the bit just coded to the counter read by the previous call, then
    // reads the counter of `state`. The read is issued before the learning
    // store; when both are the same counter the learned value is taken
    // instead, so the read never waits for the store.
    int learn_and_read(int state) {
        uint16_t* const next = counters_.data() + state;
        const int read = *next;
        const int c = *last_;
        const int learned = learned_counter(c, state_->bit);
        *last_ = static_cast<uint16_t>(learned);
        const int counter = next == last_ ? learned : read;
        last_ = next;
        return counter;
    }

    const CodingState* state_;
    TrackedArray<uint16_t> counters_;
    uint16_t* last_;  // the counter read by the previous call (of state 0 at first)
};

// The counter a fresh table holds for state s: (ones + 1) / (zeros + ones + 2)
// with a one-sided history's count weighted 64 times, so it starts close to
// certainty.
constexpr int initial_state_counter(int s) {
    int z = zeros(s);
    int o = ones(s);
    if (z == 0) o *= 64;
    if (o == 0) z *= 64;
    return ((o + 1) * 65536) / (z + o + 2);
}

}  // namespace vorlix
