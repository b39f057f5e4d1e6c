// SPDX-License-Identifier: MIT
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
// A model that mixes several such tables one after the other (each with its
// own contexts, buckets and counters) may hold them in one object, built
// from a list of tables in mixing order: one mix() call then does the work
// of one call per table, in the same order, with less overhead per bit. A
// single table is the common case.
//
// The per-context pointers designate byte positions in the bucket storage and
// persist from one modelled byte to the next: at bit 0 the history and run
// record left by the same context index in the previous byte learn the bit
// and byte just completed. When a later find replaces a slot they point into,
// they act on the new occupant. Every update order here is part of the
// archive format.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "core/compiler.hpp"
#include "core/tracked_array.hpp"
#include "model/primitives/bit_history_bucket.hpp"
#include "model/primitives/context_inputs.hpp"
#include "model/primitives/deferred_counters.hpp"

namespace vorlix {

struct RunContext;
class LaggedRandom;
class NeuralMixer;

class ContextHashModel {
public:
    // One table of `contexts` contexts: the most contexts set per byte;
    // `bytes`: bucket storage, a power of two of at least 64.
    struct Table {
        int contexts;
        int64_t bytes;
    };

    ContextHashModel(RunContext& run, int contexts, int64_t bytes);
    // Several tables, in the order they are mixed; each is built (and
    // charged) as a model of its own would be.
    ContextHashModel(RunContext& run, std::initializer_list<Table> tables);
    ~ContextHashModel();
    ContextHashModel(const ContextHashModel&) = delete;
    ContextHashModel& operator=(const ContextHashModel&) = delete;

    // Mixer inputs per context set: the run input and five counter inputs.
    static constexpr int kInputsPerContext = 6;

    // Only at bit_index 0, before that bit's mix(); at most `contexts` times
    // per byte and table. The index a context gets within its table (the
    // order of the calls for that table) is part of its key.
    void set_context(uint32_t value) { set_context(0, value); }
    void set_context(int table, uint32_t value);

    // After the coding state has advanced: `bit` is the bit just coded,
    // partial_byte / bit_index describe the coming bit, last_byte is the most
    // recent whole byte. Adds 6 inputs per context set (the tables in order);
    // returns how many contexts have a non-empty history for the coming bit.
    // mix<true> is the models' thread's form under compression over threads
    // (the model built with the run's deferred_counters set): the bucket pass
    // only, see finish_deferred(). The caller chooses at compile time, so the
    // single-threaded pass carries no test for the split.
    template <bool Deferred = false>
    int mix(NeuralMixer& mixer, int partial_byte, int bit_index, int last_byte, int bit);

    // Compression over threads (the run's deferred_counters set when the
    // model was built): mix<true>() makes only the bucket pass and records what
    // the counters need, leaving 6 inputs per context unwritten; this, on
    // the mixer's thread and in the order of the records, lets the counters
    // learn and writes those inputs (`inputs`: where the record's go).
    void finish_deferred(const DeferredCountersHeader& header, const DeferredContext* contexts, int16_t* inputs);

    int context_count() const { return context_count_; }
    int set_count() const;
    int64_t bucket_count(int table = 0) const { return tables_[static_cast<size_t>(table)].buckets->size(); }
    BitHistoryBucket* buckets(int table = 0) { return tables_[static_cast<size_t>(table)].buckets->data(); }

private:
    // The per-context working set, kept together because mix() touches all
    // of it for every context on every bit.
    struct ContextRefs {
        uint8_t* state;      // history byte that learns the coming bit (no_state_ for none)
        uint8_t* slot;       // 7-byte slot of the current group of bits
        uint8_t* run;        // run record (count, byte) of the current byte slot
        uint16_t* counted;   // the counter read at the previous bit: it learns the bit just coded
        uint16_t* counters;  // this context's 256 counters, one per bit-history state
        BitHistoryBucket* buckets;  // its table's
        uint32_t mask;              // bucket count - 1
        uint32_t key;
        // Its place in refs_, which the deferred pass records for the
        // counters: stored once rather than taken as a pointer difference
        // for every context of every bit.
        uint8_t index;
    };

    struct TableState {
        std::unique_ptr<TrackedArray<BitHistoryBucket, 64>> buckets;
        std::unique_ptr<TrackedArray<uint16_t>> counters;
        int first = 0;  // its first context in refs_
        int count = 0;
        int set = 0;    // contexts set for the current byte
    };

    // One pass per bit position and coded bit, so that the choice of
    // history byte, the bucket lookups and the learning targets are fixed
    // at compile time: it learns, finds (and expands) and records the
    // lanes. Returns the number of contexts it recorded.
    template <int BitIndex, int Bit, bool Deferred>
    int learn_and_find(uint32_t partial_byte, uint32_t last_byte, DeferredContext* deferred);
    template <bool Deferred>
    int pass(int bit_index, int bit, uint32_t node, uint32_t last, DeferredContext* deferred);

    // Steps of the pass, in their own functions for the reader only: they
    // are always inlined, so the pass's code stays one loop.
    VORLIX_ALWAYS_INLINE static void expand_second_occurrence(const ContextRefs& c, uint32_t key,
                                                                       uint8_t* byte_slot);
    template <int Bit>
    VORLIX_ALWAYS_INLINE static int learn_and_read_counter(ContextRefs& c, uint32_t h);

    // A hint only: fetching never changes what a lookup finds.
    static void prefetch_bucket(const ContextRefs& c, uint32_t index) {
        VORLIX_PREFETCH_WRITE(c.buckets + (index & c.mask));
    }

    static void prefetch_line(const void* line) { VORLIX_PREFETCH_WRITE(line); }
    // How many contexts ahead, in mixing order, a pass fetches the bucket
    // of its lookup: far enough for a miss to return, near enough to keep
    // the misses in flight within what the cache can track.
    static constexpr int kFetchAhead = 24;

    int context_count_ = 0;
    LaggedRandom* random_;
    std::unique_ptr<TableState[]> tables_;
    int table_count_;
    std::unique_ptr<ContextRefs[]> refs_;
    // What the pass of one bit hands to the input arithmetic, per context in
    // mixing order: the run input's magnitude and the run byte, the
    // probability and the stretched probability of the counter read, and the
    // state's only-ones / only-zeros masks.
    static constexpr int kMaxContexts = ContextInputLanes::kMaxContexts;
    ContextInputLanes lanes_{};
    // The input arithmetic for this processor, chosen at construction.
    ContextInputsKernel add_inputs_;
    // The contexts set for the current byte in mixing order (gathered from
    // the tables at bit 0).
    ContextRefs* active_[kMaxContexts] = {};
    int active_count_ = 0;
    // Where a context without a history for the coming bit points: it is
    // written by the learning step like any history byte and cleared right
    // after, so it always reads as the empty state 0.
    uint8_t no_state_ = 0;
    // The models' thread's count of contexts with a history, made by the
    // deferred pass as it records each state.
    int deferred_known_ = 0;

    // Compression over threads. The log is the models' thread's; the rest
    // belongs to the mixer's thread and lies apart from everything the
    // models' thread writes (no cache line shared): each context's counters
    // and the counter it read last (in place of ContextRefs), and lanes.
    struct alignas(64) DeferredSide {
        uint16_t* counters[kMaxContexts];
        uint16_t* counted[kMaxContexts];
        ContextInputLanes lanes;
    };
    DeferredCounterLog* deferred_ = nullptr;
    // What finish_deferred() reads of this object, on a cache line of its
    // own: the models' thread writes the members above at every context
    // (no_state_) or byte (active_), and a line shared with them would pass
    // between the two processors at every call.
    struct alignas(64) MixerView {
        DeferredSide* side = nullptr;
        ContextInputsKernel add_inputs = nullptr;
    };
    MixerView mixer_view_;
    std::unique_ptr<DeferredSide> deferred_side_;
};

template <>
int ContextHashModel::mix<false>(NeuralMixer& mixer, int partial_byte, int bit_index, int last_byte, int bit);
template <>
int ContextHashModel::mix<true>(NeuralMixer& mixer, int partial_byte, int bit_index, int last_byte, int bit);

}  // namespace vorlix
