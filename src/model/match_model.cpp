// SPDX-License-Identifier: MIT
// MatchModel: the long-repeat predictor (see match_model.hpp).
//
// At each byte boundary the hash of the last few bytes is advanced, a running
// match is extended (it is verified at the next bit) or a new candidate is
// taken from the table and measured backwards, and the table learns the
// current position. On every bit the expected bit of the predicted byte gives
// two inputs scaled by the length and one from a counter selected by the low
// byte of the position and the bits of the current byte.
#include "model/match_model.hpp"

#include <algorithm>

#include "model/primitives/probability_domain.hpp"

namespace vorlix {

MatchModel::MatchModel(RunContext& run)
    : run_(&run),
      table_(run.ledger, level_table(run, 16)),
      table_mask_(static_cast<uint32_t>(level_table(run, 16) - 1)),
      counters_(run, run.table_size(0x20000)) {}

void MatchModel::start_byte() {
    const CodingState& s = run_->state;
    const HistoryBuffer& h = run_->history;
    const uint32_t b1 = h.back(1);
    // 7976 = 8 * 997: older bytes move three bits up per step, so the index
    // depends only on the last few bytes.
    match_hash_ = (match_hash_ * 7976u + b1 + 1u) & table_mask_;
    if (match_length_ > 0) {
        ++match_length_;
        ++match_pointer_;
    } else {
        match_pointer_ = table_[match_hash_];
        if (match_pointer_ != 0 && s.position - match_pointer_ < static_cast<uint32_t>(h.size()) &&
            h.at(match_pointer_ - 1) == b1) {
            int length = 0;
            while (length < kMaxLength &&
                   h.at(s.position - static_cast<uint32_t>(length + 1)) ==
                       h.at(match_pointer_ - static_cast<uint32_t>(length + 1)))
                ++length;
            match_length_ = length;
        }
    }
    table_[match_hash_] = s.position;
    counters_.set_base(s.position);
    returned_length_ = match_length_;
}

int MatchModel::predict(NeuralMixer& mixer) {
    const CodingState& s = run_->state;
    const HistoryBuffer& h = run_->history;
    if (s.bit_index == 0) start_byte();

    if (match_length_ > kMaxLength) match_length_ = kMaxLength;
    int expected = 0;
    if (match_length_ > 0) {
        const int predicted = h.at(match_pointer_);
        if (h.back(1) == h.at(match_pointer_ - 1) && ((predicted + 256) >> (8 - s.bit_index)) == s.partial_byte)
            expected = ((predicted >> (7 - s.bit_index)) & 1) ? 1 : -1;
        else
            match_length_ = 0;
    }
    mixer.add(expected * scaled_log(match_length_) * 4);
    mixer.add(expected * std::min(match_length_, 32) * 64);
    counters_.feed(mixer, s.partial_byte);
    return returned_length_;
}

}  // namespace vorlix
