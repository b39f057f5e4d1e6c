// SPDX-License-Identifier: MIT
// BitPredictor: coding-state advance, model set and final refinement (see
// bit_predictor.hpp).
//
// The estimators learn in the order they are consulted (each refine() first
// teaches the cells of its previous call the bit just coded), so the order of
// the four refine() calls is part of the archive format, as are the weights
// 1/4 + 3/4 after the first and 1/4, 1/2, 1/4 at the end.
#include "model/bit_predictor.hpp"

#include "core/coding_state_advance.hpp"
#include "model/mixer_stage.hpp"
#include "model/model_set.hpp"
#include "model/primitives/context_hash.hpp"
#include "model/primitives/secondary_estimator.hpp"

namespace vorlix {

namespace {

constexpr int kRefineRate = 7;

}  // namespace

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

void BitPredictor::update() {
    advance_coding_state(run_->state, run_->history);
    if (!started_) start();
    const CodingState& s = run_->state;
    const HistoryBuffer& h = run_->history;
    if (s.bit_index == 0) {
        order2_hash_ = context_hash(h.back(1), h.back(2)) & 0xFFFF;
        order3_hash_ = context_hash(h.back(1), h.back(2), h.back(3)) & 0xFFFF;
    }

    // The estimators' contexts are known before the models run: their rows
    // (in tables of 4 MiB) are fetched while the models work.
    const int c0 = s.partial_byte;
    const int order1 = c0 + 256 * h.back(1);
    const int order2 = static_cast<int>(order2_hash_ ^ static_cast<uint32_t>(c0));
    const int order3 = static_cast<int>(order3_hash_ ^ static_cast<uint32_t>(c0));
    by_order1_->prefetch(order1);
    by_order2_->prefetch(order2);
    by_order3_->prefetch(order3);

    const int p0 = stage_ ? stage_->mix() : models_->predict();
    const int q1 = by_partial_byte_->refine(p0, c0, kRefineRate);
    const int pa = (p0 + 3 * q1) >> 2;
    const int q2 = by_order1_->refine(pa, order1, kRefineRate);
    const int q3 = by_order2_->refine(pa, order2, kRefineRate);
    const int q4 = by_order3_->refine(pa, order3, kRefineRate);
    probability_ = (q2 + 2 * q3 + q4 + 2) >> 2;
}

}  // namespace vorlix
