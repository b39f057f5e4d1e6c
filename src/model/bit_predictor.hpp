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

#include "core/run_context.hpp"
#include "model/image/image_report.hpp"

namespace vorlix {

class ModelSet;
class SecondaryEstimator;
class MixerStage;

class BitPredictor {
public:
    explicit BitPredictor(RunContext& run);
    ~BitPredictor();
    BitPredictor(const BitPredictor&) = delete;
    BitPredictor& operator=(const BitPredictor&) = delete;

    int probability() const { return probability_; }

    // Called by the coder after each coded bit (CodingState::bit holds it).
    void update();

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
    void start();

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
