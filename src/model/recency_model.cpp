// SPDX-License-Identifier: MIT
// RecencyModel: time since the order-1 and order-2 contexts were last seen
// (see the header for how it fits the per-bit flow).
#include "model/recency_model.hpp"

#include "model/primitives/neural_mixer.hpp"
#include "model/primitives/probability_domain.hpp"

namespace vorlix {

// Turns the time since the latest byte, and the latest byte pair, last occurred into contexts,
// beside plain contexts of the same bytes. At a byte's first bit, predict() has begin_byte()
// measure both distances and load the tables; on every bit it then passes the coding state on for
// mixing.
RecencyModel::RecencyModel(RunContext& run)
    : run_(&run),
      last_seen1_(run.ledger, 256),
      last_seen2_(run.ledger, 65536),
      tables_(run, {{2, run.table_size(32768)},
                    {4, run.table_size(16384)},
                    {3, run.table_size(65536)},
                    {3, run.table_size(32768)}}) {}

int RecencyModel::distance_log(uint32_t d) {
    // Dropping 8 or 16 low bits keeps the argument within 16 bits, and adding 128 or 256 restores
    // 16 per dropped bit: 65536 becomes 256, whose log of about 128 plus 128 gives about 256.
    if (d >= (1u << 24)) return scaled_log(static_cast<int>(d >> 16)) + 256;
    if (d >= (1u << 16)) return scaled_log(static_cast<int>((d >> 8) & 0xFFFF)) + 128;
    return scaled_log(static_cast<int>(d));
}

void RecencyModel::begin_byte() {
    const uint32_t position = run_->state.position;
    const uint32_t a = run_->state.last_four & 0xFFFF;
    const uint32_t b1 = a & 0xFF;
    const uint32_t b2 = a >> 8;

    int32_t d1 = static_cast<int32_t>(position - static_cast<uint32_t>(last_seen1_[b1]));
    if (d1 > 255) d1 = 255;
    const uint32_t d2 = position - static_cast<uint32_t>(last_seen2_[a]);
    const uint32_t g = static_cast<uint32_t>(distance_log(d2));

    // Dividing by 4 pools close distances: 8 to 11 all give 2. The quotients stay below the
    // multipliers 256 and 512, so they never spill into the byte value.
    tables_.set_context(0, b1 * 256 + static_cast<uint32_t>(d1 / 4));
    tables_.set_context(0, a * 512 + g / 4);
    tables_.set_context(1, a);
    tables_.set_context(1, b2 * 16384);
    tables_.set_context(1, b1);
    tables_.set_context(1, 0x2000 + (position & 1));
    tables_.set_context(2, a * 2);
    tables_.set_context(2, b2 * 4);
    tables_.set_context(2, b1 * 8);
    tables_.set_context(3, a * 16);
    tables_.set_context(3, b2 * 32);
    tables_.set_context(3, b1 * 64);

    // Stored after both distances are read; any earlier and they would be 0.
    last_seen1_[b1] = static_cast<int32_t>(position);
    last_seen2_[a] = static_cast<int32_t>(position);
}

template <bool Deferred>
void RecencyModel::predict(NeuralMixer& mixer) {
    const CodingState& s = run_->state;
    if (s.bit_index == 0) begin_byte();
    const int b1 = static_cast<int>(s.last_four & 0xFF);
    tables_.mix<Deferred>(mixer, s.partial_byte, s.bit_index, b1, s.bit);
}

template void RecencyModel::predict<false>(NeuralMixer&);
template void RecencyModel::predict<true>(NeuralMixer&);

}  // namespace vorlix
