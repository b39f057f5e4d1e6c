// SPDX-License-Identifier: MIT
// MixerStage: the main mixer's training and mixing, apart from the models
// that feed it. When compressing, every bit is known before it is coded, and
// nothing the models compute or learn reads the mixer: one thread can run
// the models ahead (ModelSet::gather) and record each bit's inputs and
// selections as a packed record, while another mixes them here in the same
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
// packed into a byte buffer one record after the other so that the two
// threads pass only what the bit uses (a few hundred bytes; a fixed slot
// for the largest bit would be ~2.3 KB, most of it never touched):
//
//   GatheredHeader                       8 bytes
//   deferred counter records             deferred_bytes, padded to 8
//   selections                           selection_count int32_t
//   the inputs outside the deferred ones direct_count int16_t, padded to 8
//
// The inputs the deferred records stand for are not stored: the mixer's
// side computes them in place (finish_deferred), and the stored inputs fill
// the gaps between them in order.
struct GatheredHeader {
    int16_t input_count;
    int16_t selection_count;
    int16_t direct_count;
    int16_t deferred_bytes;
};

namespace gathered_record {

constexpr int kAlign = 8;
constexpr int padded(int bytes) { return (bytes + kAlign - 1) & -kAlign; }
// Six inputs per context, a header per model (at most eight models).
constexpr int kMaxDeferredBytes = 8 * static_cast<int>(sizeof(DeferredCountersHeader)) +
                                  ModelSet::kMixerInputs / 6 * static_cast<int>(sizeof(DeferredContext));
// The largest record a bit can leave, and the largest once completed (no
// deferred records, every input stored).
constexpr int kMaxBytes = static_cast<int>(sizeof(GatheredHeader)) + padded(kMaxDeferredBytes) +
                          padded(8 * 4 + ModelSet::kMixerInputs * 2);
constexpr int kMaxCompletedBytes = static_cast<int>(sizeof(GatheredHeader)) + padded(8 * 4 + ModelSet::kMixerInputs * 2);

// Where the worker's context hash models write the deferred records of the
// bit whose record starts at `record`.
inline uint8_t* deferred_area(uint8_t* record) { return record + sizeof(GatheredHeader); }

}  // namespace gathered_record
static_assert(ModelSet::kMixerSelectors <= 8, "a record holds every selection");

class MixerStage {
public:
    explicit MixerStage(RunContext& run);
    ~MixerStage();
    MixerStage(const MixerStage&) = delete;
    MixerStage& operator=(const MixerStage&) = delete;

    // The packed records mix() reads from now on, one per call.
    void follow(const uint8_t* records) { next_ = records; }

    // Trains on the previous bit, mixes the next record's bit and returns
    // the probability of a 1 (0..4095), as ModelSet::predict() would. The
    // mixer is built at the first call, charged to the run.
    int mix();

private:
    RunContext* run_;
    std::unique_ptr<NeuralMixer> mixer_;
    const uint8_t* next_ = nullptr;
};

// The counters' stage of compression over three threads: turns the record
// at `record`, as the models' thread packed it, into one whose inputs are
// all stored (no deferred records; the deferred contexts' counters learn
// and their inputs are computed here, in record order), written at `out`,
// which then points past it. Returns the record after `record`. mix()
// reads the completed records as it reads the others.
const uint8_t* complete_gathered_bit(const uint8_t* record, uint8_t*& out);

// Completes the record at `record` whose deferred counter records the
// models wrote up to `deferred_end`: the selections and the inputs the
// mixer holds, but the deferred ones. Returns where the next record starts.
uint8_t* pack_gathered_bit(const NeuralMixer& mixer, uint8_t* record, const uint8_t* deferred_end);

}  // namespace vorlix
