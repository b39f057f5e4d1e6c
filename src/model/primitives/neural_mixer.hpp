// SPDX-License-Identifier: MIT
// NeuralMixer: the gated two-layer mixer that turns the inputs of all models
// for one bit into one probability. Each selector picks one weight set from
// its own range; every picked set gives one output (a dot product with the
// inputs, squashed); a second layer, itself a NeuralMixer with one weight set,
// combines those outputs into the final probability.
//
// Per coded bit its owner calls, in this order: update() (trains the weight
// sets selected for the bit just coded, on that bit's inputs, which are still
// in place), add() for every input, select() once per selector, predict().
// The second layer is driven entirely from inside predict(). Every rounding,
// the learning rate and the zero filling are part of the archive format.
//
// The caller keeps within the limits: at most input_count() inputs and
// selector count selections per bit, every chosen weight set below the
// weight-set count. A release build checks nothing on the per-bit path; a
// debug build stops at the first add() or select() beyond them.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "core/coding_state.hpp"
#include "core/compiler.hpp"
#include "core/tracked_array.hpp"
#include "model/primitives/mixer_kernels.hpp"

namespace vorlix {

struct RunContext;
class MemoryLedger;

class NeuralMixer {
public:
    // n inputs (rounded up to a multiple of 8), m weight sets, s selectors,
    // initial weight w. With s > 1 a second layer (s inputs, 1 set, 1 selector,
    // weight 32767) combines the selected sets' outputs. Under a run's table
    // shift (RunContext::table_shift()) a large mixer builds fewer sets, a
    // power of two, and a selection is taken modulo their count.
    NeuralMixer(RunContext& run, int n, int m, int s, int w);
    // The same, with its arrays charged to `ledger` instead of the run's.
    NeuralMixer(RunContext& run, MemoryLedger& ledger, int n, int m, int s, int w);
    ~NeuralMixer();
    NeuralMixer(const NeuralMixer&) = delete;
    NeuralMixer& operator=(const NeuralMixer&) = delete;

    // Inputs are written through a cursor: add() is one store and one
    // pointer step wherever it is inlined.
    void add(int x) {
        VORLIX_ASSERT(added_count() < input_count_);
        *next_input_++ = static_cast<int16_t>(x);
    }
    // Appends k inputs at once and returns where the caller writes them, in
    // input order: for models that add a fixed group per context.
    int16_t* extend(int k) {
        VORLIX_ASSERT(k >= 0 && added_count() + k <= input_count_);
        int16_t* group = next_input_;
        next_input_ += k;
        return group;
    }
    void select(int context, int range) {
        VORLIX_ASSERT(selected_count_ < selector_count_);
        // A context may pass its own range (the JPEG predictor's selections
        // share sets that way), never the last weight set.
        VORLIX_ASSERT(context >= 0 && context_base_ + context < weight_set_range_);
        // The mask keeps every set (all ones) unless the run scales its
        // tables down; then the selections share the few sets built.
        selected_[static_cast<size_t>(selected_count_++)] = (context_base_ + context) & weight_set_mask_;
        context_base_ += range;
    }
    int predict();
    void update();

    // For a mixer whose inputs and selections are gathered by one object
    // and mixed by another (compression over threads): discard() ends a bit
    // without training, as update() would leave the mixer; load() stands for
    // the add() and select() calls of one bit, with the selections as
    // selected() gave them (offsets and masking applied).
    void discard() {
        selected_count_ = 0;
        context_base_ = 0;
        next_input_ = inputs_.data();
        input_magnitude_ = kUnknownMagnitude;
    }
    // Returns where the loaded inputs are, for a caller that completes some.
    int16_t* load(const int16_t* inputs, int count, const int32_t* selections, int selection_count);
    // load() for a caller that writes all `count` inputs itself, in pieces,
    // at the address returned (before predict()); the selections are
    // `selection_count` int32_t values as selected() gave them, copied as
    // bytes (they may come from a byte buffer).
    int16_t* load_selections(int count, const void* selections, int selection_count) {
        next_input_ = inputs_.data() + count;
        std::memcpy(selected_.data(), selections, static_cast<size_t>(selection_count) * sizeof(int32_t));
        selected_count_ = selection_count;
        return inputs_.data();
    }
    const int32_t* selected() const { return selected_.data(); }

    // Every kernel variant gives the same results; the mixer starts with the
    // fastest one this processor runs. Tests and benchmarks may choose
    // another (for this mixer and its second layer).
    void use_kernels(const MixerKernels& kernels);
    const MixerKernels& kernels() const { return kernels_; }

    int input_count() const { return input_count_; }
    int weight_set_count() const { return weight_set_count_; }
    int selector_count() const { return selector_count_; }
    int added_count() const { return static_cast<int>(next_input_ - inputs_.data()); }
    int selected_count() const { return selected_count_; }
    const int16_t* inputs() const { return inputs_.data(); }
    const int16_t* weight_set(int k) const { return weights_.data() + static_cast<size_t>(k) * input_count_; }
    int output(int i) const { return outputs_[static_cast<size_t>(i)]; }
    NeuralMixer* second_layer() const { return second_layer_.get(); }

private:

    const CodingState* state_;
    MixerKernels kernels_;
    int input_count_;
    int weight_set_count_;  // built: m, or fewer under a table shift
    int32_t weight_set_mask_;  // ~0, or weight_set_count_ - 1 under a table shift
    [[maybe_unused]] int weight_set_range_;  // m, for the checks: the sets selections range over, built or not
    int selector_count_;
    TrackedArray<int16_t, 16> inputs_;
    int16_t* next_input_;  // inputs_.data() + the inputs added so far
    TrackedArray<int16_t, 16> weights_;
    TrackedArray<int32_t> selected_;
    int selected_count_ = 0;
    int context_base_ = 0;
    // Largest |input| of the bit, measured by predict() for update().
    static constexpr int32_t kUnknownMagnitude = 32767;
    int32_t input_magnitude_ = kUnknownMagnitude;
    TrackedArray<int32_t> outputs_;
    std::unique_ptr<NeuralMixer> second_layer_;
};

}  // namespace vorlix
