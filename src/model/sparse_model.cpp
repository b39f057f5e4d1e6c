// SparseModel: skip-pair, high-bit and character-class contexts (see the
// header for how it fits the per-bit flow).
#include "model/sparse_model.hpp"

#include "model/primitives/neural_mixer.hpp"

namespace vorlix {

SparseModel::SparseModel(RunContext& run)
    : run_(&run),
      a_(run, 14, int64_t{1} << (20 + run.state.compression_level)),
      b_(run, 16, int64_t{1} << (20 + run.state.compression_level)),
      c_(run, 9, int64_t{1} << (18 + run.state.compression_level)),
      d_(run, 8, int64_t{1} << (16 + run.state.compression_level)),
      e_(run, 9, int64_t{1} << (18 + run.state.compression_level)) {}

int SparseModel::byte_class(int c) {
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
    for (int k = 1; k <= 10; ++k) b[k] = history.back(static_cast<uint32_t>(k));

    a_.set_context(c4 & 0x00FF00FF);
    a_.set_context(c4 & 0xFF0000FF);
    a_.set_context(0x20000 + b[5] * 256 + b[1]);
    a_.set_context(0x40000 + b[6] * 256 + b[1]);
    a_.set_context(0x60000 + b[6] * 256 + b[3]);
    a_.set_context(0x80000 + b[8] * 256 + b[4]);

    c_.set_context(c4 & 0xF0F0F0);
    c_.set_context((c4 & 0xF0F0F0F0) + 1);
    c_.set_context((c4 & 0xF8F8F8) + 2);
    c_.set_context((c4 & 0xF8F8F8F8) + 3);
    c_.set_context((c4 & 0xE0E0E0) + 4);
    c_.set_context((c4 & 0xE0E0E0E0) + 5);
    c_.set_context((c4 & 0xF0F0FF) + 6);
    c_.set_context(match_log);
    c_.set_context(seen);

    b_.set_context(c4 & 0x00FF00FF);
    b_.set_context(c4 & 0xFF0000FF);
    b_.set_context(c4 & 0x00FFFF00);
    b_.set_context(c4 & 0xFF00FF00);
    b_.set_context(b[5] * 256 + b[1]);
    b_.set_context(b[6] * 256 + b[1]);
    b_.set_context(b[6] * 256 + b[3]);
    b_.set_context(b[8] * 256 + b[4]);

    for (int k = 1; k <= 8; ++k) {
        a_.set_context(b[k] * 256 + b[k + 1]);
        b_.set_context(b[k] * 256 + b[k + 2]);
        d_.set_context(b[k] * 256 + match_log);
    }

    class_history_ = class_history_ * 8 + static_cast<uint32_t>(byte_class(static_cast<int>(b[1])));
    const uint32_t w = class_history_;
    e_.set_context(w);
    e_.set_context(w * 256 + b[1]);
    e_.set_context(w * 65536 + b[2] * 256 + b[3]);
    e_.set_context(((c4 & 0xFFF0F0F0) << 8) | w);
}

void SparseModel::predict(NeuralMixer& mixer, int match_log, int seen) {
    const CodingState& s = run_->state;
    if (s.bit_index == 0) begin_byte(static_cast<uint32_t>(match_log), static_cast<uint32_t>(seen));
    const int b1 = run_->history.back(1);
    a_.mix(mixer, s.partial_byte, s.bit_index, b1, s.bit);
    c_.mix(mixer, s.partial_byte, s.bit_index, b1, s.bit);
    b_.mix(mixer, s.partial_byte, s.bit_index, b1, s.bit);
    e_.mix(mixer, s.partial_byte, s.bit_index, b1, s.bit);
    d_.mix(mixer, s.partial_byte, s.bit_index, b1, s.bit);
}

}  // namespace vorlix
