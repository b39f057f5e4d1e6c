// SPDX-License-Identifier: MIT
// WordModel: word, letter-stream and column contexts for text (see the
// header for how it fits the per-bit flow).
#include "model/word_model.hpp"

#include "model/primitives/neural_mixer.hpp"

namespace vorlix {

// Splits the stream into words and lines and hashes them, with nearby bytes, into the contexts of
// one table. At a byte's first bit, predict() has begin_byte() update the word and line state
// before building the contexts from it. That must happen once per byte, since a second call would
// hash the same letter twice.
WordModel::WordModel(RunContext& run)
    : run_(&run), hashes_(run, kContextCount + 1, level_table(run, 20)) {}

void WordModel::begin_byte() {
    const HistoryBuffer& history = run_->history;
    const uint32_t position = run_->state.position;
    const uint32_t b1 = history.back(1);

    uint32_t c = b1;
    if (c >= 'A' && c <= 'Z') c += 32;
    if ((c >= 'a' && c <= 'z') || c >= 128) {
        word0_ = word0_ * 8416u + c;
        text0_ = text0_ * 15952u + c;
    } else if (word0_ != 0) {
        // Only the first non-letter after a word shifts the words.
        word4_ = word3_ * 19u;
        // Working from the oldest word to the newest lets each slot take its neighbour's value
        // before that is overwritten. The differing multipliers make a word's hash depend on its
        // place.
        word3_ = word2_ * 17u;
        word2_ = word1_ * 13u;
        word1_ = word0_ * 11u;
        word0_ = 0;
    }
    if (c == 10) {
        previous_line_start_ = line_start_;
        line_start_ = static_cast<int32_t>(position - 1);
    }
    // Before the first line feed the column counts from the start marker -2.
    int32_t col = static_cast<int32_t>(position - static_cast<uint32_t>(line_start_));
    // The cap keeps the column in 8 bits for the packed contexts. With line feeds at 80 and 100
    // and position 103, the column is 3 and the byte above is at 83.
    if (col > 255) col = 255;
    const uint32_t column = static_cast<uint32_t>(col);
    const uint32_t above = history.at(static_cast<uint32_t>(previous_line_start_) + column);

    const uint32_t b2 = history.back(2), b3 = history.back(3), b4 = history.back(4);
    const uint32_t b5 = history.back(5), b6 = history.back(6);
    // Uses b1 unfolded, so case still counts here. After a non-letter word0_ is 0 and h is just
    // b1.
    const uint32_t h = word0_ * 271u + b1;

    uint32_t* x = contexts_;
    x[0] = h;
    x[1] = word0_;
    x[2] = word1_ + h;
    x[3] = word0_ + 31u * word1_;
    x[4] = word1_ + h + 29u * word2_;
    // 15952 is 16 * 997, so each new letter moves older ones up at least four bits: 24 bits depend
    // on the last six letters, 20 bits on the last five.
    x[5] = text0_ & 0xFFFFFF;
    x[6] = text0_ & 0xFFFFF;
    x[7] = word2_ + h;
    x[8] = word3_ + h;
    x[9] = word4_ + h;
    x[10] = b2 * 256 + b4;
    x[11] = b4 * 256 + b3;
    x[12] = b5 * 65536 + b3 * 256 + b1;
    x[13] = b6 * 65536 + b4 * 256 + b2;
    x[14] = word1_ + word3_ + h;
    x[15] = word2_ + word3_ + h;
    x[16] = column * 65536 + b1 * 256 + above;
    x[17] = b1 * 256 + above;
    x[18] = column * 256 + b1;
    x[19] = column;
    for (int i = 0; i < kContextCount; ++i) hashes_.set_context(x[i]);
}

template <bool Deferred>
void WordModel::predict(NeuralMixer& mixer) {
    const CodingState& s = run_->state;
    if (s.bit_index == 0) begin_byte();
    hashes_.mix<Deferred>(mixer, s.partial_byte, s.bit_index, run_->history.back(1), s.bit);
}

// The template's body is in this source file, so both forms must be instantiated here for other
// files to link against them.
template void WordModel::predict<false>(NeuralMixer&);
template void WordModel::predict<true>(NeuralMixer&);

}  // namespace vorlix
