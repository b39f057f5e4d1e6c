// SPDX-License-Identifier: MIT
// BitPredictor: the out-of-line parts, the set-up at the first bit and the
// model set's prediction (the per-bit update is inline in
// bit_predictor.hpp, for the coder's bit step).
#include "model/bit_predictor.hpp"

#include "model/mixer_stage.hpp"
#include "model/model_set.hpp"

namespace vorlix {

BitPredictor::BitPredictor(RunContext& run) : run_(&run) {}

BitPredictor::~BitPredictor() = default;

void BitPredictor::start() {
    started_ = true;
    if (!stage_) models_ = std::make_unique<ModelSet>(*run_, image_reports_);
    by_partial_byte_ = std::make_unique<SecondaryEstimator>(*run_, 256);
    by_order1_ = std::make_unique<SecondaryEstimator>(*run_, 65536);
    by_order2_ = std::make_unique<SecondaryEstimator>(*run_, 65536);
    by_order3_ = std::make_unique<SecondaryEstimator>(*run_, 65536);
    const HistoryBuffer& h = run_->history;
    order2_hash_ = context_hash(h.back(1), h.back(2)) & 0xFFFF;
    order3_hash_ = context_hash(h.back(1), h.back(2), h.back(3)) & 0xFFFF;
}

void BitPredictor::prepare() {
    if (!started_) start();
    if (models_) models_->prepare();
}

int BitPredictor::mixed() { return stage_ ? stage_->mix() : models_->predict(); }

}  // namespace vorlix
