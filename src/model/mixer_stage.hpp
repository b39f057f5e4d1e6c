// SPDX-License-Identifier: MIT
// MixerStage: the main mixer's training and mixing, apart from the models
// that feed it. When compressing, every bit is known before it is coded, and
// nothing the models compute or learn reads the mixer: one thread can run
// the models ahead (ModelSet::gather) and record each bit's inputs and
// selections as a GatheredBit, while another mixes them here in the same
// order, so the mixer learns and predicts exactly as inside the model set.
//
// The bit predictor calls mix() once per bit in place of ModelSet::predict;
// its owner points it at the next bits' records first (follow).
#pragma once

#include <cstdint>
#include <memory>

#include "core/run_context.hpp"
#include "model/model_set.hpp"
#include "model/primitives/deferred_counters.hpp"

namespace vorlix {

class NeuralMixer;

// One bit's mixer inputs and selections, as ModelSet::gather() left them,
// and the context hash models' deferred counter records: the inputs they
// stand for are written here before the mix.
struct alignas(16) GatheredBit {
    int32_t selections[8];
    int16_t input_count;
    int16_t selection_count;
    int16_t deferred_bytes;
    int16_t inputs[ModelSet::kMixerInputs];
    // Six inputs per context, a header per model (at most eight models).
    static constexpr int kDeferredBytes =
        8 * static_cast<int>(sizeof(DeferredCountersHeader)) +
        ModelSet::kMixerInputs / 6 * static_cast<int>(sizeof(DeferredContext));
    alignas(16) uint8_t deferred[kDeferredBytes];
};
static_assert(ModelSet::kMixerSelectors <= 8, "a record holds every selection");

class MixerStage {
public:
    explicit MixerStage(RunContext& run);
    ~MixerStage();
    MixerStage(const MixerStage&) = delete;
    MixerStage& operator=(const MixerStage&) = delete;

    // The records mix() reads from now on, one per call.
    void follow(const GatheredBit* bits) { next_ = bits; }

    // Trains on the previous bit, mixes the next record's bit and returns
    // the probability of a 1 (0..4095), as ModelSet::predict() would. The
    // mixer is built at the first call, charged to the run.
    int mix();

private:
    RunContext* run_;
    std::unique_ptr<NeuralMixer> mixer_;
    const GatheredBit* next_ = nullptr;
};

// Writes the inputs and selections the mixer holds into `bit`.
void record_gathered_bit(const NeuralMixer& mixer, GatheredBit& bit);

}  // namespace vorlix
