// SPDX-License-Identifier: MIT
// IndirectModel: follower-byte contexts and the two direct tables (see the
// header for how it fits the per-bit flow).
#include "model/indirect_model.hpp"

#include "model/primitives/neural_mixer.hpp"

namespace vorlix {

IndirectModel::IndirectModel(RunContext& run)
    : run_(&run),
      followers1_(run.ledger, 256),
      followers2_(run.ledger, 65536),
      hashes_(run, 5, level_table(run, 19)),
      by_match_(run, run.table_size(0x20000)),
      by_seen_(run, run.table_size(0x20000)) {}

void IndirectModel::begin_byte(int match_log, int seen) {
    const HistoryBuffer& history = run_->history;
    const uint32_t b1 = history.back(1), b2 = history.back(2), b3 = history.back(3);

    followers1_[b2] = followers1_[b2] * 256 + b1;
    uint16_t& pair = followers2_[b3 * 256 + b2];
    pair = static_cast<uint16_t>((pair & 0xFF) * 256 + b1);

    // Read after the updates: when b1 = b2 the first already holds b1 itself.
    const uint32_t f = followers1_[b1];
    const uint32_t g = followers2_[b2 * 256 + b1];
    const uint32_t v = f * 256 + b1;
    const uint32_t u = g * 65536 + b2 * 256 + b1;

    hashes_.set_context(v & 0xFFFF);
    hashes_.set_context(v & 0xFFFFFF);
    hashes_.set_context(v);
    hashes_.set_context(u & 0xFFFFFF);
    hashes_.set_context(u);

    by_match_.set_base(static_cast<uint32_t>(match_log));
    by_seen_.set_base(static_cast<uint32_t>(seen));
}

template <bool Deferred>
void IndirectModel::predict(NeuralMixer& mixer, int match_log, int seen) {
    const CodingState& s = run_->state;
    if (s.bit_index == 0) begin_byte(match_log, seen);
    hashes_.mix<Deferred>(mixer, s.partial_byte, s.bit_index, run_->history.back(1), s.bit);
    by_match_.feed(mixer, s.partial_byte);
    by_seen_.feed(mixer, s.partial_byte);
}

template void IndirectModel::predict<false>(NeuralMixer&, int, int);
template void IndirectModel::predict<true>(NeuralMixer&, int, int);

}  // namespace vorlix
