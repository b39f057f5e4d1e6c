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

// Defined here, where NeuralMixer is a complete type: the header only declares it, and the
// unique_ptr member needs the full type to delete it.
MixerStage::~MixerStage() = default;

namespace {

// Where the parts of the record at `record` lie.
struct GatheredParts {
    GatheredHeader head;
    // Valid for head.deferred_bytes only; the padding behind that holds no record, so walks must
    // stop there.
    const uint8_t* deferred;
    const uint8_t* selections;
    const uint8_t* direct;
    const uint8_t* next;  // the record after it
};

// Finds each part by adding up the sizes of those before it, so the order and padding here must
// match what pack_gathered_bit() and complete_gathered_bit() write. The pointers refer into the
// record's buffer, which must outlive them.
GatheredParts parts_of(const uint8_t* record) {
    GatheredParts p;
    std::memcpy(&p.head, record, sizeof p.head);
    p.deferred = record + sizeof p.head;
    p.selections = p.deferred + gathered_record::padded(p.head.deferred_bytes);
    p.direct = p.selections + p.head.selection_count * int{sizeof(int32_t)};
    // Only the count of stored inputs matters here, not input_count: 5 stored inputs take 10
    // bytes, padded to 16.
    p.next = p.direct + gathered_record::padded(p.head.direct_count * int{sizeof(int16_t)});
    return p;
}

// Writes the record's input_count inputs to `inputs`: the stored inputs
// fill the gaps before, between and after the deferred models' groups
// (which come in input order), and each deferred group is computed in place
// as its counters learn.
void expand_inputs(const GatheredParts& p, int16_t* inputs) {
    // With 20 inputs and one deferred group of 2 contexts at offset 5, the group covers inputs 5
    // to 16; 5 stored inputs go before it and 3 after. Because finish_deferred() also trains the
    // counters, a record's deferred groups must be expanded once only, and in record order.
    const uint8_t* deferred = p.deferred;
    const uint8_t* const deferred_end = deferred + p.head.deferred_bytes;
    const uint8_t* direct = p.direct;
    int at = 0;
    while (deferred < deferred_end) {
        DeferredCountersHeader header;
        std::memcpy(&header, deferred, sizeof header);
        // Zero when one group directly follows another; the copy then moves nothing.
        const int gap = header.input_offset - at;
        std::memcpy(inputs + at, direct, static_cast<size_t>(gap) * sizeof *inputs);
        direct += gap * int{sizeof(int16_t)};
        header.model->finish_deferred(
            header, reinterpret_cast<const DeferredContext*>(deferred + sizeof header), inputs + header.input_offset);
        at = header.input_offset + kInputsPerContext * header.count;
        deferred += DeferredCounterLog::record_bytes(header.count);
    }
    // Without deferred records this copies all the inputs.
    std::memcpy(inputs + at, direct, static_cast<size_t>(p.head.input_count - at) * sizeof *inputs);
}

}  // namespace

// Requires follow() to have set the records first, since next_ starts out null.
int MixerStage::mix() {
    if (!mixer_) mixer_ = ModelSet::build_mixer(*run_, run_->ledger);
    NeuralMixer& mixer = *mixer_;
    const GatheredParts p = parts_of(next_);
    next_ = p.next;
    // Training comes before loading, as it needs the previous bit's inputs and selections, which
    // the load replaces.
    mixer.update();
    expand_inputs(p, mixer.load_selections(p.head.input_count, p.selections, p.head.selection_count));
    return mixer.predict();
}

const uint8_t* complete_gathered_bit(const uint8_t* record, uint8_t*& out) {
    const GatheredParts p = parts_of(record);
    const int n = p.head.input_count;
    const int s = p.head.selection_count;
    // Zero deferred bytes make a later expand_inputs() a plain copy, so the counters do not learn
    // this bit a second time in mix().
    const GatheredHeader head{static_cast<int16_t>(n), static_cast<int16_t>(s), static_cast<int16_t>(n), 0};
    std::memcpy(out, &head, sizeof head);
    uint8_t* const selections = out + sizeof head;
    std::memcpy(selections, p.selections, static_cast<size_t>(s) * sizeof(int32_t));
    uint8_t* const direct = selections + s * int{sizeof(int32_t)};
    // The inputs are built where they lie: records start on 8 bytes and the
    // selections are 4 bytes each, so they are aligned as int16_t.
    expand_inputs(p, reinterpret_cast<int16_t*>(direct));
    out = direct + gathered_record::padded(n * int{sizeof(int16_t)});
    return p.next;
}

// The deferred records already lie in place behind the space for the header; the rest is written
// after them. Walking them shows which of the mixer's inputs to leave out, the mirror image of
// expand_inputs().
uint8_t* pack_gathered_bit(const NeuralMixer& mixer, uint8_t* record, const uint8_t* deferred_end) {
    const uint8_t* deferred = gathered_record::deferred_area(record);
    // Stored unpadded, as it also marks where the readers' walk ends; they pad it again to find
    // the selections.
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
        // Skips the group's inputs in the mixer's array, since the reader computes them itself.
        at = header.input_offset + kInputsPerContext * header.count;
        deferred += DeferredCounterLog::record_bytes(header.count);
    }
    std::memcpy(out, inputs + at, static_cast<size_t>(n - at) * sizeof *inputs);
    out += (n - at) * int{sizeof(int16_t)};
    const int direct_count = static_cast<int>(out - direct) / int{sizeof(int16_t)};
    const GatheredHeader head{static_cast<int16_t>(n), static_cast<int16_t>(s), static_cast<int16_t>(direct_count),
                              static_cast<int16_t>(deferred_bytes)};
    // The header comes last because direct_count is known only after the gaps have been copied.
    std::memcpy(record, &head, sizeof head);
    return direct + gathered_record::padded(direct_count * int{sizeof(int16_t)});
}

}  // namespace vorlix
