// SPDX-License-Identifier: MIT
// MixerStage: the main mixer fed from gathered records (see mixer_stage.hpp).
#include "model/mixer_stage.hpp"

#include <cstring>

#include "model/primitives/context_hash_model.hpp"
#include "model/primitives/neural_mixer.hpp"

namespace vorlix {

namespace {

constexpr int kInputsPerContext = ContextHashModel::kInputsPerContext;

}  // namespace

MixerStage::MixerStage(RunContext& run) : run_(&run) {}

MixerStage::~MixerStage() = default;

int MixerStage::mix() {
    if (!mixer_) mixer_ = ModelSet::build_mixer(*run_, run_->ledger);
    NeuralMixer& mixer = *mixer_;
    const uint8_t* const record = next_;
    GatheredHeader head;
    std::memcpy(&head, record, sizeof head);
    const uint8_t* deferred = record + sizeof head;
    const uint8_t* const deferred_end = deferred + head.deferred_bytes;
    const uint8_t* const selections = record + sizeof head + gathered_record::padded(head.deferred_bytes);
    const uint8_t* direct = selections + head.selection_count * int{sizeof(int32_t)};
    next_ = direct + gathered_record::padded(head.direct_count * int{sizeof(int16_t)});

    mixer.update();
    int16_t* const inputs = mixer.load_selections(head.input_count, selections, head.selection_count);
    // The stored inputs fill the gaps before, between and after the
    // deferred models' groups, which come in input order.
    int at = 0;
    while (deferred < deferred_end) {
        DeferredCountersHeader header;
        std::memcpy(&header, deferred, sizeof header);
        const int gap = header.input_offset - at;
        std::memcpy(inputs + at, direct, static_cast<size_t>(gap) * sizeof *inputs);
        direct += gap * int{sizeof(int16_t)};
        header.model->finish_deferred(
            header, reinterpret_cast<const DeferredContext*>(deferred + sizeof header), inputs + header.input_offset);
        at = header.input_offset + kInputsPerContext * header.count;
        deferred += DeferredCounterLog::record_bytes(header.count);
    }
    std::memcpy(inputs + at, direct, static_cast<size_t>(head.input_count - at) * sizeof *inputs);
    return mixer.predict();
}

uint8_t* pack_gathered_bit(const NeuralMixer& mixer, uint8_t* record, const uint8_t* deferred_end) {
    const uint8_t* deferred = gathered_record::deferred_area(record);
    const int deferred_bytes = static_cast<int>(deferred_end - deferred);
    const int n = mixer.added_count();
    const int s = mixer.selected_count();
    uint8_t* const selections = record + sizeof(GatheredHeader) + gathered_record::padded(deferred_bytes);
    std::memcpy(selections, mixer.selected(), static_cast<size_t>(s) * sizeof(int32_t));
    uint8_t* const direct = selections + s * int{sizeof(int32_t)};
    uint8_t* out = direct;
    const int16_t* const inputs = mixer.inputs();
    int at = 0;
    while (deferred < deferred_end) {
        DeferredCountersHeader header;
        std::memcpy(&header, deferred, sizeof header);
        const int gap = header.input_offset - at;
        std::memcpy(out, inputs + at, static_cast<size_t>(gap) * sizeof *inputs);
        out += gap * int{sizeof(int16_t)};
        at = header.input_offset + kInputsPerContext * header.count;
        deferred += DeferredCounterLog::record_bytes(header.count);
    }
    std::memcpy(out, inputs + at, static_cast<size_t>(n - at) * sizeof *inputs);
    out += (n - at) * int{sizeof(int16_t)};
    const int direct_count = static_cast<int>(out - direct) / int{sizeof(int16_t)};
    const GatheredHeader head{static_cast<int16_t>(n), static_cast<int16_t>(s), static_cast<int16_t>(direct_count),
                              static_cast<int16_t>(deferred_bytes)};
    std::memcpy(record, &head, sizeof head);
    return direct + gathered_record::padded(direct_count * int{sizeof(int16_t)});
}

}  // namespace vorlix
