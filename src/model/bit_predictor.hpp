// BitPredictor: the one object through which the arithmetic coder obtains
// the probability of every bit. (Stand-in: advances the coding state and the
// history and predicts one half; the model set replaces the prediction.)
#pragma once

#include "model/primitives/run_context.hpp"

namespace vorlix {

class BitPredictor {
public:
    explicit BitPredictor(RunContext& run) : run_(&run) {}

    int probability() const { return probability_; }

    // Called by the coder after each coded bit (CodingState::bit holds it).
    void update() {
        CodingState& s = run_->state;
        s.partial_byte = s.partial_byte * 2 + s.bit;
        if (s.partial_byte >= 256) {
            uint8_t byte = static_cast<uint8_t>(s.partial_byte - 256);
            run_->history.at(s.position) = byte;
            ++s.position;
            s.last_four = (s.last_four << 8) | byte;
            s.partial_byte = 1;
        }
        s.bit_index = (s.bit_index + 1) & 7;
    }

private:
    RunContext* run_;
    int probability_ = 2048;
};

}  // namespace vorlix
