// ContextHashModel: the workhorse of the general models. Once per byte its
// owner sets a few 32-bit context values (set_context at bit_index 0); for
// every bit of that byte mix() predicts from what followed each context
// before, adding six mixer inputs per context: a run input from the context's
// run record (the byte that last followed it and how often it repeated), then
// five inputs from the context index's own state counters (a
// StateCounterTable's, kept here side by side) read at the bit history of the
// current node of the byte's bit tree.
//
// Per context and byte three 7-byte BitHistoryBucket slots are used: the byte
// slot (found at bit 0: histories of bits 0 and 1, and the run record at slot
// bytes 3..4), the second slot (found at bit 2: bits 2..4) and the third
// (found at bit 5: bits 5..7). A context seen only once keeps only its byte
// slot; the deeper histories are created on its second occurrence from the
// run byte (the deferred expansion).
//
// The per-context pointers designate byte positions in the bucket storage and
// persist from one modelled byte to the next: at bit 0 the history and run
// record left by the same context index in the previous byte learn the bit
// and byte just completed. When a later find replaces a slot they point into,
// they act on the new occupant. Every update order here is part of the
// archive format.
#pragma once

#include <cstdint>
#include <memory>

#include "core/tracked_array.hpp"
#include "model/primitives/bit_history_bucket.hpp"

namespace vorlix {

struct RunContext;
class LaggedRandom;
class NeuralMixer;

class ContextHashModel {
public:
    // contexts: the most contexts set per byte; bytes: bucket storage, a
    // power of two of at least 64.
    ContextHashModel(RunContext& run, int contexts, int64_t bytes);
    ~ContextHashModel();
    ContextHashModel(const ContextHashModel&) = delete;
    ContextHashModel& operator=(const ContextHashModel&) = delete;

    // Only at bit_index 0, before that bit's mix(); at most `contexts` times per byte.
    void set_context(uint32_t value);

    // After the coding state has advanced: `bit` is the bit just coded,
    // partial_byte / bit_index describe the coming bit, last_byte is the most
    // recent whole byte. Adds 6 inputs per context set; returns how many
    // contexts have a non-empty history for the coming bit.
    int mix(NeuralMixer& mixer, int partial_byte, int bit_index, int last_byte, int bit);

    int context_count() const { return context_count_; }
    int set_count() const { return set_count_; }
    int64_t bucket_count() const { return buckets_.size(); }
    BitHistoryBucket* buckets() { return buckets_.data(); }

private:
    // The per-context working set, kept together because mix() touches all
    // of it for every context on every bit.
    struct ContextRefs {
        uint8_t* state;  // history byte that learns the coming bit (no_state_ for none)
        uint8_t* slot;   // 7-byte slot of the current group of bits
        uint8_t* run;    // run record (count, byte) of the current byte slot
        uint32_t key;
    };

    // One bucket pass per bit position, so that the choice of history byte,
    // the bucket lookups and the run input's shifts are fixed at compile time.
    template <int BitIndex>
    int read_histories(uint32_t partial_byte, uint32_t last_byte, int bit);
    void add_inputs(NeuralMixer& mixer, int bit);

    // A hint only: fetching never changes what a lookup finds.
    void prefetch_bucket(uint32_t index) const { __builtin_prefetch(buckets_.data() + (index & bucket_mask_), 1); }

    int context_count_;
    LaggedRandom* random_;
    TrackedArray<BitHistoryBucket, 64> buckets_;
    uint32_t bucket_mask_;
    std::unique_ptr<ContextRefs[]> refs_;
    // What the bucket pass of one bit hands to the input pass, per context:
    // the history state for the coming bit and the run input, both from
    // bucket bytes read right after that context's own lookups, as the
    // format has them read. Rounded up to whole groups of eight contexts.
    std::unique_ptr<uint32_t[]> states_;
    std::unique_ptr<int16_t[]> run_inputs_;
    // 256 counters per context index, one per bit-history state: the
    // per-context StateCounterTables side by side (and charged as such).
    TrackedArray<uint16_t> counters_;
    // Per context, the counter read at the previous bit, which learns the
    // bit just coded before the next one is read.
    std::unique_ptr<uint16_t*[]> counted_;
    // The input pass's lanes, per context: the probability and the
    // stretched probability (one array, two halves), and the state's
    // only-ones / only-zeros masks as one 32-bit pair.
    std::unique_ptr<int16_t[]> lanes_;
    std::unique_ptr<uint32_t[]> masks_;
    int set_count_ = 0;
    // Where a context without a history for the coming bit points: it is
    // written by the learning step like any history byte and cleared right
    // after, so it always reads as the empty state 0.
    uint8_t no_state_ = 0;
};

}  // namespace vorlix
