// SPDX-License-Identifier: MIT
// The JPEG coefficient predictor (see jpeg_predictor.hpp). One call per coded
// bit while a scan is followed: learn, build contexts every third code bit,
// feed the 19 histories through their state maps into the JPEG mixer, refine
// twice, and hand one stretched probability to the main mixer.
#include "model/image/jpeg_predictor.hpp"

#include <algorithm>

#include "core/compiler.hpp"
#include "model/primitives/bit_history.hpp"
#include "model/primitives/context_hash.hpp"
#include "model/primitives/probability_domain.hpp"

namespace vorlix {

namespace {

constexpr int kRefinerRate = 7;

inline uint32_t word(int v) { return static_cast<uint32_t>(v); }

}  // namespace

JpegPredictor::JpegPredictor(RunContext& run)
    : run_(&run),
      histories_(run, level_table(run, 16)),
      state_maps_(make_state_maps(run, std::make_index_sequence<kContexts>())),
      mixer_(run, 32, 800, 4, 0),
      refiner1_(run, 1024),
      refiner2_(run, 65536) {}

// A hint only: the address is that of the 8-slot group ChecksumHashTable's
// lookup(h) searches (8 slots of 9 bytes, at most two cache lines); a wrong
// address would cost time, never change a result.
void JpegPredictor::prefetch_group(uint32_t h) const {
    const uint32_t mask = static_cast<uint32_t>(histories_.slot_count() - 1);
    const uint8_t* group = histories_.storage() + static_cast<size_t>((h << 3) & mask) * 9;
    VORLIX_PREFETCH(group);
    VORLIX_PREFETCH(group + 71);
}

void JpegPredictor::compute_contexts(const JpegDecoderState& d, uint32_t hc, int c, int cz) {
    const int k = d.mcu_position;
    const int z = k & 63;
    const int pc = (k < 64 ? 128 : 0) + (k >> 4);
    const uint32_t n = d.coefficient_count;
    const uint32_t m = word(d.mcu_size);
    const int rs1 = d.run_size_history[0];
    const int rs2 = d.run_size_history[1];
    const int rs3 = d.run_size_history[2];
    const int s3 = d.size_sum_history[2];
    const int natural = kZigzagToNatural[z];

    auto& w = context_words_;
    w[0] = context_hash(1, hc, word(k >> 2), word(std::min(z, 3)));
    w[1] = context_hash(2, hc, word(pc >> 4), d.history_at(n - m));
    w[2] = context_hash(3, hc, word(pc >> 4), d.history_at(n - word(d.mcus_per_row) * m));
    w[3] = context_hash(4, hc, word(scaled_log(s3 & 65535)), word(cz));
    w[4] = context_hash(5, hc, word(cz), word(d.mcu_column >> 3));
    w[5] = context_hash(6, hc, word(cz), word(d.mcu_column >> 1));
    w[6] = context_hash(7, hc, word(rs1), word(pc));
    w[7] = context_hash(8, hc, word(rs1), word(rs2));
    w[8] = context_hash(9, hc, word(rs1), word(rs2), word(rs3));
    w[9] = context_hash(10, hc, word(d.size_sum >> 4), word(k));
    w[10] = context_hash(11, hc, word(pc), d.history_at(n - 1));
    w[11] = context_hash(12, hc, word(d.last_dc));
    w[12] = context_hash(13, hc, word(rs1), word(cz));
    w[13] = context_hash(14, hc, word(rs1), word(rs2), word(cz));
    w[14] = context_hash(15, hc, word(k >> 3), word(s3 >> 3));
    w[15] = context_hash(16, hc, d.code_hash);
    w[16] = context_hash(17, hc, word(cz), d.code_hash);
    w[17] = context_hash(18, hc, word(natural & 7), word(c));
    w[18] = context_hash(19, hc, word(natural >> 3), word(c));
}

bool JpegPredictor::predict(NeuralMixer& main, const JpegDecoderState& d) {
    const int y = run_->state.bit;

    // Lazy learning: the bit just coded goes to what the previous call used,
    // however many bits (or images) lie in between.
    if (slots_[0] != nullptr) {
        for (uint8_t* s : slots_) *s = static_cast<uint8_t>(next_state(*s, y));
    }
    mixer_.update();

    const int k = d.mcu_position;
    ++group_counter_;
    if (group_counter_ > 2 || d.code_bits == 0) group_counter_ = 0;

    // The decoder keeps k within 0..639; the test guards the layout read
    // below even so, and cannot trigger on any input.
    if (k < 0 || k >= 64 * JpegDecoderState::kMaxBlocks) return false;
    const int c = d.block_component[static_cast<size_t>(k >> 6)];
    const int cz = 64 * c + (k & 63);
    if (cz < 0 || cz >= 256) return false;

    const uint32_t hc = (d.code_bits < 32 ? uint32_t{1} << d.code_bits : 0) | d.code_register;
    if (group_counter_ == 0) {
        compute_contexts(d, hc, c, cz);
        // The 19 look-ups below each miss the cache on a large table; fetching
        // all groups first lets the misses overlap instead of queueing one
        // behind the other in the look-up loop.
        for (uint32_t h : context_words_) prefetch_group(h);
    }

    mixer_.add(128);
    const bool last_bit_one = (d.code_register & 1) != 0;
    for (int i = 0; i < kContexts; ++i) {
        uint8_t*& slot = slots_[static_cast<size_t>(i)];
        if (group_counter_ == 0) {
            slot = histories_.lookup(context_words_[static_cast<size_t>(i)]);
        } else if (group_counter_ == 1) {
            slot += last_bit_one ? 4 : 1;
        } else {
            slot += last_bit_one ? 2 : 1;
        }
        state_maps_[static_cast<size_t>(i)].feed(mixer_, *slot);
    }

    // The second range is 64 although cz reaches 255: components 1..3 share
    // their sets with the third selection. That overlap is the format.
    mixer_.select(0, 1);
    mixer_.select(cz, 64);
    mixer_.select(k, 640);

    const int p = mixer_.predict();
    const int p1 = refiner1_.refine(p, static_cast<int>(hc & 1023), kRefinerRate);
    const int p2 = refiner2_.refine(p1, static_cast<int>(hc & 255) + 256 * cz, kRefinerRate);
    main.add(logit(p2));
    return true;
}

}  // namespace vorlix
