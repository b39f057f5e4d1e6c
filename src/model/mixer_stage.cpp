// SPDX-License-Identifier: MIT
// MixerStage: the main mixer fed from gathered records (see mixer_stage.hpp).
#include "model/mixer_stage.hpp"

#include <cstring>

#include "model/primitives/context_hash_model.hpp"
#include "model/primitives/neural_mixer.hpp"

namespace vorlix {

MixerStage::MixerStage(RunContext& run) : run_(&run) {}

MixerStage::~MixerStage() = default;

int MixerStage::mix() {
    if (!mixer_) mixer_ = ModelSet::build_mixer(*run_, run_->ledger);
    NeuralMixer& mixer = *mixer_;
    const GatheredBit& bit = *next_++;
    mixer.update();
    int16_t* const inputs = mixer.load(bit.inputs, bit.input_count, bit.selections, bit.selection_count);
    for (const uint8_t *record = bit.deferred, *end = record + bit.deferred_bytes; record < end;) {
        DeferredCountersHeader header;
        std::memcpy(&header, record, sizeof header);
        header.model->finish_deferred(
            header, reinterpret_cast<const DeferredContext*>(record + sizeof header), inputs + header.input_offset);
        record += DeferredCounterLog::record_bytes(header.count);
    }
    return mixer.predict();
}

void record_gathered_bit(const NeuralMixer& mixer, GatheredBit& bit) {
    const int n = mixer.added_count();
    const int s = mixer.selected_count();
    bit.input_count = static_cast<int16_t>(n);
    bit.selection_count = static_cast<int16_t>(s);
    std::memcpy(bit.inputs, mixer.inputs(), static_cast<size_t>(n) * sizeof *bit.inputs);
    std::memcpy(bit.selections, mixer.selected(), static_cast<size_t>(s) * sizeof *bit.selections);
}

}  // namespace vorlix
