// SPDX-License-Identifier: MIT
// SparseModel: skip-pair, high-bit and character-class contexts (see the
// header for how it fits the per-bit flow).
#include "model/sparse_model.hpp"

#include "model/primitives/neural_mixer.hpp"

namespace vorlix {

namespace {

// The tables' places in mixing order.
constexpr int kA = 0, kC = 1, kB = 2, kE = 3, kD = 4;

}  // namespace

// Builds contexts from bytes at chosen distances, masked bytes and coarse classes, and mixes them
// through five tables. At a byte's first bit, predict() has begin_byte() load the contexts and
// advance the class history; the remaining bits reuse them, so skipping that first call would
// leave the previous byte's contexts in place.
SparseModel::SparseModel(RunContext& run)
    : run_(&run),
      tables_(run, {{14, level_table(run, 20)},
                    {9, level_table(run, 18)},
                    {16, level_table(run, 20)},
                    {9, level_table(run, 18)},
                    {8, level_table(run, 16)}}) {}

int SparseModel::byte_class(int c) {
    // Parity is tested before the ranges, so 'a' (97) gives 1 but 'b' (98) gives 0. Moving this
    // test down would change the class history and the contexts made from it.
    if ((c & 1) == 0) return 0;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 1;
    if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126)) return 2;
    if ((c >= 9 && c <= 13) || c == 32) return 3;
    return 4;
}

void SparseModel::begin_byte(uint32_t match_log, uint32_t seen) {
    const HistoryBuffer& history = run_->history;
    const uint32_t c4 = run_->state.last_four;
    uint32_t b[11];
    // b[1] is the latest byte. Ten are needed because the loop below reads b[k + 2] with k up to
    // 8; b[0] is left unset and must not be read.
    for (int k = 1; k <= 10; ++k) b[k] = history.back(static_cast<uint32_t>(k));

    tables_.set_context(kA, c4 & 0x00FF00FF);
    tables_.set_context(kA, c4 & 0xFF0000FF);
    tables_.set_context(kA, 0x20000 + b[5] * 256 + b[1]);
    tables_.set_context(kA, 0x40000 + b[6] * 256 + b[1]);
    tables_.set_context(kA, 0x60000 + b[6] * 256 + b[3]);
    tables_.set_context(kA, 0x80000 + b[8] * 256 + b[4]);

    // The additions of 1 to 5 fall in bits their masks cleared, so they mark the variant without
    // disturbing the kept bits. The one with 6 keeps all of b[1] and can carry: 0xFF + 6 is 0x105,
    // which still leaves the high bits of b[2] intact.
    tables_.set_context(kC, c4 & 0xF0F0F0);
    tables_.set_context(kC, (c4 & 0xF0F0F0F0) + 1);
    tables_.set_context(kC, (c4 & 0xF8F8F8) + 2);
    tables_.set_context(kC, (c4 & 0xF8F8F8F8) + 3);
    tables_.set_context(kC, (c4 & 0xE0E0E0) + 4);
    tables_.set_context(kC, (c4 & 0xE0E0E0E0) + 5);
    tables_.set_context(kC, (c4 & 0xF0F0FF) + 6);
    tables_.set_context(kC, match_log);
    tables_.set_context(kC, seen);

    tables_.set_context(kB, c4 & 0x00FF00FF);
    tables_.set_context(kB, c4 & 0xFF0000FF);
    tables_.set_context(kB, c4 & 0x00FFFF00);
    tables_.set_context(kB, c4 & 0xFF00FF00);
    tables_.set_context(kB, b[5] * 256 + b[1]);
    tables_.set_context(kB, b[6] * 256 + b[1]);
    tables_.set_context(kB, b[6] * 256 + b[3]);
    tables_.set_context(kB, b[8] * 256 + b[4]);

    // The three tables can share a loop because a context's index counts within its own table;
    // what must hold is the order of k and that A and B already have their earlier contexts.
    for (int k = 1; k <= 8; ++k) {
        tables_.set_context(kA, b[k] * 256 + b[k + 1]);
        tables_.set_context(kB, b[k] * 256 + b[k + 2]);
        tables_.set_context(kD, b[k] * 256 + match_log);
    }

    // Classes run from 0 to 4 and so fit three bits: history 1 followed by class 2 gives 10. Older
    // classes drop off the top of the 32 bits.
    class_history_ = class_history_ * 8 + static_cast<uint32_t>(byte_class(static_cast<int>(b[1])));
    const uint32_t w = class_history_;
    tables_.set_context(kE, w);
    tables_.set_context(kE, w * 256 + b[1]);
    // The multiplication pushes out all but the low 16 bits of w, leaving the five newest classes
    // and one bit of the sixth.
    tables_.set_context(kE, w * 65536 + b[2] * 256 + b[3]);
    tables_.set_context(kE, ((c4 & 0xFFF0F0F0) << 8) | w);
}

template <bool Deferred>
void SparseModel::predict(NeuralMixer& mixer, int match_log, int seen) {
    const CodingState& s = run_->state;
    if (s.bit_index == 0) begin_byte(static_cast<uint32_t>(match_log), static_cast<uint32_t>(seen));
    const int b1 = run_->history.back(1);
    tables_.mix<Deferred>(mixer, s.partial_byte, s.bit_index, b1, s.bit);
}

template void SparseModel::predict<false>(NeuralMixer&, int, int);
template void SparseModel::predict<true>(NeuralMixer&, int, int);

}  // namespace vorlix
