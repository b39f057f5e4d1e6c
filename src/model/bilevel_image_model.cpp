// SPDX-License-Identifier: MIT
// BilevelImageModel: three pixel-neighbourhood contexts over 216-byte rows
// (see the header for how it fits the per-bit flow).
#include "model/bilevel_image_model.hpp"

#include "model/primitives/bit_history.hpp"
#include "model/primitives/neural_mixer.hpp"

namespace vorlix {

namespace {

constexpr int64_t kStateBytes = 66048;
// One, two and three rows up, one byte to the right: 216 * k - 1.
constexpr uint32_t kRowUp1 = 215;
constexpr uint32_t kRowUp2 = 431;
constexpr uint32_t kRowUp3 = 647;

}  // namespace

BilevelImageModel::BilevelImageModel(RunContext& run)
    : run_(&run), states_(run.ledger, kStateBytes), counters_{StateCounterTable(run), StateCounterTable(run),
                                                              StateCounterTable(run)} {}

void BilevelImageModel::predict(NeuralMixer& mixer) {
    const CodingState& s = run_->state;
    const HistoryBuffer& history = run_->history;
    const uint32_t y = static_cast<uint32_t>(s.bit);

    // At the very first call all three indices are 0, so state 0 steps three times.
    for (int k = 0; k < 3; ++k) states_[index_[k]] = static_cast<uint8_t>(next_state(states_[index_[k]], s.bit));

    const int sh = 7 - s.bit_index;
    const uint32_t position = s.position;
    row0_ = row0_ * 2 + y;
    row1_ = row1_ * 2 + ((history.at(position - kRowUp1) >> sh) & 1u);
    row2_ = row2_ * 2 + ((history.at(position - kRowUp2) >> sh) & 1u);
    row3_ = row3_ * 2 + ((history.at(position - kRowUp3) >> sh) & 1u);

    index_[0] = ((((row1_ >> 1) & 0x1C0) | (row2_ & 0x600)) >> 3) | (row0_ & 7);
    index_[1] = 256 + (((((((row1_ >> 2) & 0xF8) | (row2_ & 0x100)) >> 1) | (row3_ & 0x100)) >> 1) | (row0_ & 1));
    index_[2] = 512 + (((((row3_ & 0x7C0) << 3) ^ (row2_ & 0x1FC0)) << 2) ^ (row1_ & 0x3FFE) ^ (row0_ & 0x3F));

    for (int k = 0; k < 3; ++k) counters_[k].feed(mixer, states_[index_[k]]);
}

}  // namespace vorlix
