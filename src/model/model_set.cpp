// SPDX-License-Identifier: MIT
// ModelSet: the per-bit orchestration (see model_set.hpp).
//
// A maintainer must keep three things exactly as they are, or stored
// archives stop decoding: the order of the mixer inputs (constant, JPEG,
// match, picture, then the path's own inputs), the order of the selections,
// and the rule that the per-byte state of the general path (order hashes,
// run tables, level-4 models) advances only at the first bit of a byte coded
// on the general path, taking the byte just completed as its newest byte.
#include "model/model_set.hpp"

#include "core/compiler.hpp"
#include "model/bilevel_image_model.hpp"
#include "model/distance_model.hpp"
#include "model/executable_model.hpp"
#include "model/image/jpeg_model.hpp"
#include "model/image/picture_model.hpp"
#include "model/indirect_model.hpp"
#include "model/match_model.hpp"
#include "model/recency_model.hpp"
#include "model/sparse_model.hpp"
#include "model/word_model.hpp"
#include "model/primitives/checksum_hash_table.hpp"
#include "model/primitives/context_hash_model.hpp"
#include "model/primitives/neural_mixer.hpp"
#include "model/primitives/probability_domain.hpp"
#include "transform/block_format.hpp"

namespace vorlix {

namespace {

constexpr int kMixerWeightSets = 3088;
constexpr int kMixerInitialWeight = 128;
constexpr int kOrderContexts = 9;
constexpr int kRunTables = 3;

// The most inputs one bit can add, in input order: the constant, the JPEG,
// match and picture models (the picture model may add its inputs while the
// general path runs), the order-n contexts, the run tables and the level-4
// models.
constexpr int kMixerInputBudget =
    1 + JpegModel::kMixerInputs + MatchModel::kMixerInputs + PictureModel::kMixerInputs +
    kOrderContexts * ContextHashModel::kInputsPerContext + kRunTables + SparseModel::kMixerInputs +
    DistanceModel::kMixerInputs + BilevelImageModel::kMixerInputs + RecencyModel::kMixerInputs +
    WordModel::kMixerInputs + IndirectModel::kMixerInputs + ExecutableModel::kMixerInputs;

// The mixer is built wider than the budget: 800 inputs. The inputs past the
// ones added are zero and move nothing, so the archive does not depend on the
// width, but each of the 3088 weight sets holds 800 weights, and that memory
// is in the figure every run prints; it stays as the program has always
// reported it.
constexpr int kMixerInputs = 800;
static_assert(kMixerInputBudget <= kMixerInputs, "the models add more inputs than the mixer holds");
constexpr int kPictureBitPhases = 24;  // 3 bytes of 8 bits: one pixel
constexpr int kRunTableOrders[3] = {7, 10, 12};  // the order_hash entry of each run table

}  // namespace

ModelSet::ModelSet(RunContext& run, ImageReports image_reports)
    : run_(&run), mixer_ledger_(&run.ledger), image_reports_(image_reports) {}

ModelSet::ModelSet(RunContext& run, MemoryLedger& mixer_ledger, ImageReports image_reports)
    : run_(&run), mixer_ledger_(&mixer_ledger), image_reports_(image_reports) {}

ModelSet::~ModelSet() = default;

void ModelSet::start() {
    level_ = run_->state.compression_level;
    orders_ = std::make_unique<ContextHashModel>(*run_, kOrderContexts,
                                                 level_table(*run_, 21));
    // A run table of 2^(16+L) bytes holds 4-byte slots.
    static_assert(sizeof run_tables_ / sizeof run_tables_[0] == kRunTables);
    for (auto& table : run_tables_)
        table = std::make_unique<RunTable>(*run_, level_table(*run_, 14));
    mixer_ = build_mixer(*run_, *mixer_ledger_);
    // The models every bit calls, built here rather than tested for on
    // every bit.
    jpeg_ = std::make_unique<JpegModel>(*run_, image_reports_);
    match_ = std::make_unique<MatchModel>(*run_);
    picture_ = std::make_unique<PictureModel>(*run_, image_reports_);
}

std::unique_ptr<NeuralMixer> ModelSet::build_mixer(RunContext& run, MemoryLedger& ledger) {
    return std::make_unique<NeuralMixer>(run, ledger, kMixerInputs, kMixerWeightSets, kMixerSelectors,
                                         kMixerInitialWeight);
}

void ModelSet::prepare() {
    if (!mixer_) start();
    // The first bit takes the general path (no image is under way yet).
    if (level_ >= 4) {
        if (!sparse_) sparse_ = std::make_unique<SparseModel>(*run_);
        if (!distance_) distance_ = std::make_unique<DistanceModel>(*run_);
        if (!bilevel_) bilevel_ = std::make_unique<BilevelImageModel>(*run_);
        if (!recency_) recency_ = std::make_unique<RecencyModel>(*run_);
        if (!word_) word_ = std::make_unique<WordModel>(*run_);
        if (!indirect_) indirect_ = std::make_unique<IndirectModel>(*run_);
    }
}

// Block headers are coded like data, so the model set finds each one by
// counting the bytes of the block before it.
void ModelSet::track_block() {
    // A length from a damaged stream can be anything, INT32_MIN included:
    // the count wraps around as a 32-bit value, never overflows.
    block_remaining_ = static_cast<int32_t>(static_cast<uint32_t>(block_remaining_) - 1u);
    const uint32_t last_four = run_->state.last_four;
    if (block_remaining_ == -1) {
        block_type_ = static_cast<int>(last_four & 0xFF);
    } else if (block_remaining_ == -kBlockHeaderSize) {
        // The header's last four bytes: its length, most significant first.
        block_remaining_ = static_cast<int32_t>(block_payload_size(block_type_, last_four));
    }
}

int ModelSet::predict() {
    begin_bit();
    mixer_->update();
    add_inputs<false>();
    return mixer_->predict();
}

const NeuralMixer& ModelSet::gather() {
    begin_bit();
    VORLIX_ASSERT(run_->deferred_counters != nullptr);
    mixer_->discard();
    add_inputs<true>();
    return *mixer_;
}

void ModelSet::begin_bit() {
    if (!mixer_) start();
    if (run_->state.bit_index == 0) track_block();
}

template <bool Deferred>
void ModelSet::add_inputs() {
    const CodingState& s = run_->state;
    const HistoryBuffer& h = run_->history;
    NeuralMixer& mixer = *mixer_;
    mixer.add(256);

    const int jpeg = jpeg_->predict(mixer);
    const int match_log = scaled_log(match_->predict(mixer) & 0xFFFF);
    const int width = picture_->predict<Deferred>(mixer);

    const int c0 = s.partial_byte;
    if (jpeg != 0) {
        select_jpeg_path(c0, h.back(1));
    } else if (width > 0) {
        select_picture_path(width, c0);
    } else {
        predict_general<Deferred>(match_log);
    }
    VORLIX_ASSERT(mixer.added_count() <= kMixerInputBudget);
    VORLIX_ASSERT(mixer.selected_count() <= kMixerSelectors);
}

// The paths' weight-set ranges overlap on purpose: the JPEG and picture
// selections share sets with the general path's first two selections.
void ModelSet::select_jpeg_path(int c0, int b1) {
    mixer_->select(1, 8);
    mixer_->select(c0, 256);
    mixer_->select(b1, 256);
}

void ModelSet::select_picture_path(int width, int c0) {
    const HistoryBuffer& h = run_->history;
    if (++picture_bit_phase_ == kPictureBitPhases) picture_bit_phase_ = 0;
    mixer_->select(2, 8);
    mixer_->select(picture_bit_phase_, kPictureBitPhases);
    mixer_->select((h.back(static_cast<uint32_t>(width)) + h.back(3)) / 16, 32);
    mixer_->select(c0, 256);
}

// The order-n contexts go to the main model (orders 0..6, 8 and 14, in that
// order: the order fixes each context's slot key). The run tables of orders
// 7, 10 and 12 share no state with it, so their look-ups wait until after the
// main model's mix: their groups are fetched now and have arrived by then.
void ModelSet::set_order_contexts() {
    const uint32_t b1 = run_->history.back(1);
    for (int i = 14; i >= 1; --i) order_hash_[i] = order_hash_[i - 1] * 257u + b1 + 1u;
    for (int i = 0; i <= 6; ++i) orders_->set_context(order_hash_[i]);
    orders_->set_context(order_hash_[8]);
    orders_->set_context(order_hash_[14]);
    for (int t = 0; t < 3; ++t) prefetch_run_group(*run_tables_[t], order_hash_[kRunTableOrders[t]]);
}

// A hint only: the address is that of the group of 8 four-byte slots
// ChecksumHashTable::lookup(h) searches (32 bytes inside one cache line).
void ModelSet::prefetch_run_group(const RunTable& table, uint32_t h) {
    const uint32_t mask = static_cast<uint32_t>(table.slot_count() - 1);
    VORLIX_PREFETCH(table.storage() + static_cast<size_t>((h << 3) & mask) * RunTable::kSlotBytes);
}

// A run table first teaches the slot of the previous context the byte just
// completed, then moves to the slot of the new context.
void ModelSet::advance_run_tables() {
    const uint32_t b1 = run_->history.back(1);
    for (int t = 0; t < 3; ++t) {
        RunTable& table = *run_tables_[t];
        uint8_t* slot = table.current;  // count, then byte
        if (slot[0] != 0 && slot[1] == b1) {
            if (slot[0] < 255) ++slot[0];
        } else {
            slot[0] = 1;
            slot[1] = static_cast<uint8_t>(b1);
        }
        table.current = table.lookup(order_hash_[kRunTableOrders[t]]);
    }
}

template <bool Deferred>
void ModelSet::predict_general(int match_log) {
    const CodingState& s = run_->state;
    const HistoryBuffer& h = run_->history;
    NeuralMixer& mixer = *mixer_;
    const int c0 = s.partial_byte;
    const int bi = s.bit_index;
    const int b1 = h.back(1), b2 = h.back(2), b3 = h.back(3), b4 = h.back(4);

    if (bi == 0) set_order_contexts();
    const int seen = orders_->mix<Deferred>(mixer, c0, bi, b1, s.bit);
    if (bi == 0) advance_run_tables();

    for (auto& table : run_tables_) {
        const uint8_t* slot = table->current;
        const int byte = slot[1];
        int input = 0;
        if (((byte + 256) >> (8 - bi)) == c0) {
            input = scaled_log(slot[0] + 1) * 8;
            if (((byte >> (7 - bi)) & 1) == 0) input = -input;
        }
        mixer.add(input);
    }

    if (level_ >= 4) {
        if (!sparse_) sparse_ = std::make_unique<SparseModel>(*run_);
        sparse_->predict<Deferred>(mixer, match_log, seen);
        if (!distance_) distance_ = std::make_unique<DistanceModel>(*run_);
        distance_->predict<Deferred>(mixer);
        if (!bilevel_) bilevel_ = std::make_unique<BilevelImageModel>(*run_);
        bilevel_->predict(mixer);
        if (!recency_) recency_ = std::make_unique<RecencyModel>(*run_);
        recency_->predict<Deferred>(mixer);
        if (!word_) word_ = std::make_unique<WordModel>(*run_);
        word_->predict<Deferred>(mixer);
        if (!indirect_) indirect_ = std::make_unique<IndirectModel>(*run_);
        indirect_->predict<Deferred>(mixer, match_log, seen);
        if (is_exe_block(block_type_)) {
            if (!executable_) executable_ = std::make_unique<ExecutableModel>(*run_);
            executable_->predict<Deferred>(mixer);
        }
    }

    const int seen_beyond_two = seen > 2 ? seen - 2 : 0;
    int x;
    if (bi == 0) {
        x = (b1 & 0xF0) + 4 * (b2 >> 6) + 2 * (b4 >> 7) + (b3 >> 7);
    } else {
        // For bi = 1 the top bit of b3 stands in for the missing second bit.
        int a = c0 << (8 - bi);
        if (bi == 1) a += b3 / 2;
        const int m = bi > 5 ? 5 : bi;
        x = (a & 0xC0) + 8 * (32 * m + (b2 >> 5)) + (b1 >> 5);
    }
    mixer.select(b1 + 8, 264);
    mixer.select(c0, 256);
    mixer.select(128 * is_exe_block(block_type_) + 64 * (b1 == b2) + 8 * (b1 >> 5) + seen_beyond_two, 256);
    mixer.select(b2, 256);
    mixer.select(b3, 256);
    mixer.select(match_log, 256);
    mixer.select(x, 1536);
}

}  // namespace vorlix
