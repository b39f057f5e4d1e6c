// SPDX-License-Identifier: MIT
// BitPredictor: the one object through which the arithmetic coder obtains
// the probability of every bit. After each coded bit the coder calls
// update(), which advances the coding state and the history by that bit,
// asks the model set for its mixed prediction of the next bit and refines it
// through a chain of four secondary estimators; probability() is then the
// 12-bit chance of a 1 the coder uses for the next bit.
//
// Construction is cheap (the coder builds one at level 0 too, where it is
// never updated): the model set and the estimators are created at the first
// update, with the compression level then in force. The order of the steps in
// update() is part of the archive format.
#pragma once

#include <cstdint>
#include <memory>

#include "core/compiler.hpp"
#include "core/coding_state_advance.hpp"
#include "core/run_context.hpp"
#include "model/image/image_report.hpp"
#include "model/primitives/context_hash.hpp"
#include "model/primitives/secondary_estimator.hpp"

namespace vorlix {

class ModelSet;
class MixerStage;

class BitPredictor {
public:
    explicit BitPredictor(RunContext& run);
    ~BitPredictor();
    BitPredictor(const BitPredictor&) = delete;
    BitPredictor& operator=(const BitPredictor&) = delete;

    int probability() const { return probability_; }

    // Called by the coder after each coded bit (CodingState::bit holds it).
    // Inline in the coder's bit step, as its larger half: the first bit's
    // set-up (cold) and the models' prediction stay out of line. The
    // estimators learn in the order they are consulted (each refine() first
    // teaches the cells of its previous call the bit just coded), so the
    // order of the four refine() calls is part of the archive format, as are
    // the weights 1/4 + 3/4 after the first and 1/4, 1/2, 1/4 at the end.
    VORLIX_ALWAYS_INLINE void update() {
        advance_coding_state(run_->state, run_->history);
        if (!started_) [[unlikely]] start();
        const CodingState& s = run_->state;
        const HistoryBuffer& h = run_->history;
        if (s.bit_index == 0) {
            order2_hash_ = context_hash(h.back(1), h.back(2)) & 0xFFFF;
            order3_hash_ = context_hash(h.back(1), h.back(2), h.back(3)) & 0xFFFF;
        }

        // The estimators' contexts are known before the models run: their
        // rows (in tables of 4 MiB) are fetched while the models work.
        const int c0 = s.partial_byte;
        const int order1 = c0 + 256 * h.back(1);
        const int order2 = static_cast<int>(order2_hash_ ^ static_cast<uint32_t>(c0));
        const int order3 = static_cast<int>(order3_hash_ ^ static_cast<uint32_t>(c0));
        by_order1_->prefetch(order1);
        by_order2_->prefetch(order2);
        by_order3_->prefetch(order3);

        const int p0 = mixed();
        const int q1 = by_partial_byte_->refine(p0, c0, kRefineRate);
        const int pa = (p0 + 3 * q1) >> 2;
        const int q2 = by_order1_->refine(pa, order1, kRefineRate);
        const int q3 = by_order2_->refine(pa, order2, kRefineRate);
        const int q4 = by_order3_->refine(pa, order3, kRefineRate);
        probability_ = (q2 + 2 * q3 + q4 + 2) >> 2;
    }

    // Compression over threads: the models run elsewhere and the mixed
    // prediction comes from `stage` (set before the first update; the
    // predictor then builds no model set of its own).
    void take_mixed_from(MixerStage* stage) { stage_ = stage; }

    // Where the image models' reports go (set before the first update; by
    // default they are dropped).
    void report_images_to(ImageReports reports) { image_reports_ = reports; }
    const ImageReports& image_reports() const { return image_reports_; }

    // Builds the model set and the estimators now rather than at the first
    // update, with the level then in force (see ModelSet::prepare).
    void prepare();

private:
    static constexpr int kRefineRate = 7;

    VORLIX_COLD void start();
    // The mixed prediction of the next bit: the model set's, or the stage's.
    int mixed();

    RunContext* run_;
    int probability_ = 2048;
    std::unique_ptr<ModelSet> models_;
    MixerStage* stage_ = nullptr;
    bool started_ = false;
    std::unique_ptr<SecondaryEstimator> by_partial_byte_;  // 256 contexts
    std::unique_ptr<SecondaryEstimator> by_order1_;        // partial byte and the last byte
    std::unique_ptr<SecondaryEstimator> by_order2_;        // hashed last two bytes and the partial byte
    std::unique_ptr<SecondaryEstimator> by_order3_;        // hashed last three bytes and the partial byte
    uint32_t order2_hash_ = 0;  // low 16 bits of the hash of the last two whole bytes
    uint32_t order3_hash_ = 0;  // and of the last three
    ImageReports image_reports_;
};

}  // namespace vorlix
