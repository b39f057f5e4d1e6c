// SPDX-License-Identifier: MIT
// NeuralMixer: construction, the two-layer prediction and the training step
// (see neural_mixer.hpp for the per-bit protocol). The shifts here fix the
// scale of the weights: in the first layer 8192 passes an input with gain 1
// (>> 5 after the kernel's >> 8, i.e. 65536 / 8), in the final layer 65536
// would (>> 8 after the kernel's >> 8). The learning rate 7 is the same for
// every layer and never changes.
#include "model/primitives/neural_mixer.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/run_context.hpp"
#include "model/primitives/probability_domain.hpp"

namespace vorlix {
namespace {

constexpr int kMixerLearningRate = 7;
constexpr int kSecondLayerWeight = 32767;
constexpr int kInitialOutput = 2048;

}  // namespace

NeuralMixer::NeuralMixer(RunContext& run, int n, int m, int s, int w) : NeuralMixer(run, run.ledger, n, m, s, w) {}

NeuralMixer::NeuralMixer(RunContext& run, MemoryLedger& ledger, int n, int m, int s, int w)
    : state_(&run.state),
      kernels_(best_mixer_kernels()),
      input_count_((n + 7) & ~7),
      weight_set_count_(static_cast<int>(run.row_count(m, input_count_))),
      weight_set_mask_(weight_set_count_ < m ? weight_set_count_ - 1 : ~0),
      weight_set_range_(m),
      selector_count_(s),
      inputs_(ledger, input_count_),
      next_input_(inputs_.data()),
      weights_(ledger, int64_t{input_count_} * weight_set_count_),
      selected_(ledger, s),
      outputs_(ledger, s) {
    const int16_t initial = static_cast<int16_t>(w);
    // Every weight starts at w: one set filled, then copied in doubling steps
    // (start-up time).
    int16_t* weights = weights_.data();
    const size_t total = static_cast<size_t>(weights_.size());
    const size_t first_set = static_cast<size_t>(input_count_);
    std::fill_n(weights, total < first_set ? total : first_set, initial);
    for (size_t filled = first_set; filled > 0 && filled < total; filled *= 2)
        std::memcpy(weights + filled, weights, (filled < total - filled ? filled : total - filled) * sizeof *weights);
    for (int i = 0; i < s; ++i) outputs_[static_cast<size_t>(i)] = kInitialOutput;
    if (s > 1) {
        second_layer_.reset(new (std::nothrow) NeuralMixer(run, ledger, s, 1, 1, kSecondLayerWeight));
        if (!second_layer_) raise_fatal(Result::OUT_OF_MEMORY, "Out of memory");
        second_layer_->use_kernels(kernels_);
    }
}

NeuralMixer::~NeuralMixer() = default;

int16_t* NeuralMixer::load(const int16_t* inputs, int count, const int32_t* selections, int selection_count) {
    std::memcpy(inputs_.data(), inputs, static_cast<size_t>(count) * sizeof *inputs);
    next_input_ = inputs_.data() + count;
    std::memcpy(selected_.data(), selections, static_cast<size_t>(selection_count) * sizeof *selections);
    selected_count_ = selection_count;
    return inputs_.data();
}

void NeuralMixer::use_kernels(const MixerKernels& kernels) {
    kernels_ = kernels;
    if (second_layer_) second_layer_->use_kernels(kernels);
}

int NeuralMixer::predict() {
    NeuralMixer* layer = this;
    for (;;) {
        // The kernels work on groups of 8; the filler inputs are 0, so their
        // weights neither contribute nor train.
        while (layer->added_count() % 8 != 0) *layer->next_input_++ = 0;
        const int added = layer->added_count();
        NeuralMixer* next = layer->second_layer_.get();
        if (!next) {
            // The final layer leaves its input magnitude unknown: with its few
            // inputs measuring would cost what it saves.
            int d = layer->kernels_.weighted_sum(layer->inputs_.data(), layer->weight_set(0), added) >> 8;
            layer->outputs_[0] = logistic(d);
            return layer->outputs_[0];
        }
        next->update();
        // The outputs are overwritten by this bit's sums, then squashed in place.
        int32_t* out = layer->outputs_.data();
        layer->input_magnitude_ =
            layer->kernels_.weighted_sums(layer->inputs_.data(), layer->weights_.data(), layer->input_count_,
                                          layer->selected_.data(), layer->selected_count_, added, out);
        for (int i = 0; i < layer->selected_count_; ++i) {
            out[i] = logistic(out[i] >> 5);
            next->add(logit(out[i]));
        }
        next->select(0, 1);
        layer = next;
    }
}

void NeuralMixer::update() {
    const int target = state_->bit << 12;
    const int added = added_count();
    // A training step moves no weight when |sat(2x) * err| < 65536 for every
    // input (the step is then ((-1 or 0) + 1) >> 1 = 0): such sets are left
    // out, which changes nothing. An output of 0 after a 0 gives err = 0, and
    // near-certain outputs give errors too small for the inputs of the bit;
    // together about two in five steps on text. The bound on |sat(2x)| comes
    // from the magnitude measured by predict() (32767 when unknown).
    const int32_t bound = input_magnitude_ >= 16384 ? 32768 : 2 * input_magnitude_;
    // The steps go to the kernel a group at a time, in selection order.
    constexpr int kGroup = 8;
    int32_t sets[kGroup];
    int32_t errs[kGroup];
    for (int first = 0; first < selected_count_; first += kGroup) {
        const int count = selected_count_ - first < kGroup ? selected_count_ - first : kGroup;
        int kept = 0;
        for (int i = first; i < first + count; ++i) {
            const int err = (target - outputs_[static_cast<size_t>(i)]) * kMixerLearningRate;
            const int32_t e = static_cast<int16_t>(err);
            // Written always, kept only if it can move a weight: no branch.
            sets[kept] = selected_[static_cast<size_t>(i)];
            errs[kept] = err;
            kept += (e < 0 ? -e : e) * bound >= 65536 ? 1 : 0;
        }
        if (kept > 0) kernels_.adjust_weight_sets(inputs_.data(), weights_.data(), input_count_, sets, errs, kept, added);
    }
    selected_count_ = 0;
    context_base_ = 0;
    next_input_ = inputs_.data();
    input_magnitude_ = kUnknownMagnitude;
}

}  // namespace vorlix
