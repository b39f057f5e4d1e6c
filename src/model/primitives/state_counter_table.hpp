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

#include <cstdint>

#include "core/coding_state.hpp"
#include "core/tracked_array.hpp"
#include "model/primitives/bit_history.hpp"
#include "model/primitives/neural_mixer.hpp"
#include "model/primitives/probability_domain.hpp"

namespace vorlix {

struct RunContext;

class StateCounterTable {
public:
    explicit StateCounterTable(RunContext& run);

    // One input: the counter's stretched probability.
    void feed(NeuralMixer& mixer, int state) {
        learn(state);
        mixer.add(logit(counters_[static_cast<size_t>(state)] >> 4));
    }

    // Five inputs (the stretched probability, its byte-scaled form, and three
    // that are non-zero only for histories holding a single kind of bit);
    // returns 1 when the history is not empty.
    int feed_history(NeuralMixer& mixer, int state) {
        learn(state);
        const int p = counters_[static_cast<size_t>(state)] >> 4;
        const int st = logit(p);
        const int q = p >> 4;
        const int only_ones = zeros(state) == 0 ? 1 : 0;
        const int only_zeros = ones(state) == 0 ? 1 : 0;
        mixer.add(st >> 2);
        mixer.add(2 * q - 255);
        mixer.add((only_ones - only_zeros) * (st >> 2));
        mixer.add((only_ones ? q : 0) - (only_zeros ? 255 - q : 0));
        mixer.add((only_zeros ? q : 0) - (only_ones ? 255 - q : 0));
        return state > 0 ? 1 : 0;
    }

    int counter(int state) const { return counters_[static_cast<size_t>(state)]; }

private:
    void learn(int state) {
        const int c = counters_[static_cast<size_t>(last_state_)];
        counters_[static_cast<size_t>(last_state_)] = static_cast<uint16_t>(c + (((state_->bit << 16) - c + 128) >> 8));
        last_state_ = state;
    }

    const CodingState* state_;
    TrackedArray<uint16_t> counters_;
    int last_state_ = 0;
};

// The counter a fresh table holds for state s: (ones + 1) / (zeros + ones + 2)
// with a one-sided history's count weighted 64 times, so it starts close to
// certainty.
constexpr int initial_state_counter(int s) {
    int z = kBitHistoryTable[static_cast<size_t>(s)].zeros;
    int o = kBitHistoryTable[static_cast<size_t>(s)].ones;
    if (z == 0) o *= 64;
    if (o == 0) z *= 64;
    return ((o + 1) * 65536) / (z + o + 2);
}

}  // namespace vorlix
