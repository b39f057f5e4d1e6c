// SPDX-License-Identifier: MIT
// ContextHashModel: contexts, bucket lookups and the per-bit inputs.
//
// mix() runs for every modelled bit of every context, right after the mixer
// itself, about a hundred contexts per bit at the higher levels: it is the
// hottest loop of the compressor. Each bit position has its own instance of
// the pass (learn_and_find<BitIndex, Bit>), so the per-bit work is a pointer step
// inside the slot already found, with a bucket lookup only at bits 0, 2 and
// 5; the inputs of many contexts at a time are then computed side by side
// (context_inputs.hpp).
//
// The order of the steps for one context (learn, find, deferred expansion,
// run-record update, run input, history inputs) and of the contexts is part
// of the archive format, and so is every memory access of the bucket
// storage: a find may replace a slot that another context's references
// point into, so nothing read from the buckets may be cached across a step
// that can write them. Only values that live outside the buckets (the
// counters, the key) are kept in registers.
#include "model/primitives/context_hash_model.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <new>

#include "core/compiler.hpp"
#include "core/fatal_error.hpp"

#include "core/run_context.hpp"
#include "model/primitives/bit_history.hpp"
#include "model/primitives/context_hash.hpp"
#include "model/primitives/neural_mixer.hpp"
#include "model/primitives/probability_domain.hpp"
#include "model/primitives/state_counter_table.hpp"

namespace vorlix {

namespace {

// Byte offsets inside a 7-byte slot.
constexpr int kRunCount = 3;  // byte slot: run count, then run byte
constexpr int kRunByte = 4;
constexpr int kSpare = 6;     // byte slot: cleared by the deferred expansion

constexpr int kCountersPerContext = 256;

// The last three history inputs depend on the state only through whether
// its history holds a single kind of bit (kOneSidedHistory), and the count
// of contexts with a history on whether it is the empty state 0: the flags
// of ContextInputLanes per state.
constexpr std::array<uint16_t, 256> build_history_flags() {
    std::array<uint16_t, 256> flags{};
    for (size_t s = 0; s < 256; ++s)
        flags[s] = static_cast<uint16_t>((kOneSidedHistory[s] & kNoZeros ? ContextInputLanes::kOnlyOnes : 0) |
                                         (kOneSidedHistory[s] & kNoOnes ? ContextInputLanes::kOnlyZeros : 0) |
                                         (s != 0 ? ContextInputLanes::kKnown : 0));
    return flags;
}

constexpr std::array<uint16_t, 256> kHistoryFlags = build_history_flags();

// The run input's magnitude for run count c: scaled_log(c + 1), times 8 for
// an unbroken run (even c) and 4 after a mismatch (odd c).
constexpr std::array<int16_t, 256> build_run_magnitudes() {
    constexpr std::array<uint8_t, 257> log = scaled_log_values<257>();
    std::array<int16_t, 256> magnitudes{};
    for (int c = 0; c < 256; ++c)
        magnitudes[static_cast<size_t>(c)] = static_cast<int16_t>(log[static_cast<size_t>(c + 1)] << ((c & 1) ? 2 : 3));
    return magnitudes;
}

constexpr std::array<int16_t, 256> kRunMagnitudes = build_run_magnitudes();

// a if `take`, else b, without a branch: for choices that follow the data.
inline uint8_t* select(bool take, uint8_t* a, uint8_t* b) {
    const uintptr_t mask = 0 - static_cast<uintptr_t>(take);
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(a) & mask) | (reinterpret_cast<uintptr_t>(b) & ~mask));
}

// The run record of a byte slot learns the byte just completed. An empty
// record starts at 2, another byte restarts it at 1, the same byte adds 2 up
// to 254; the run byte is always the byte just completed (it already is when
// the run goes on). Written without branches: which case applies is data.
VORLIX_ALWAYS_INLINE void learn_run(uint8_t* r, uint32_t last_byte) {
    const uint32_t count = r[0];
    uint32_t counted = count < 254 ? count + 2 : count;
    counted = r[1] != last_byte ? 1 : counted;
    counted = count == 0 ? 2 : counted;
    r[0] = static_cast<uint8_t>(counted);
    r[1] = static_cast<uint8_t>(last_byte);
}

}  // namespace

ContextHashModel::ContextHashModel(RunContext& run, int contexts, int64_t bytes)
    : ContextHashModel(run, {Table{contexts, bytes}}) {}

ContextHashModel::ContextHashModel(RunContext& run, std::initializer_list<Table> tables)
    : random_(&run.random),
      tables_(new (std::nothrow) TableState[tables.size()]),
      table_count_(static_cast<int>(tables.size())),
      add_inputs_(best_context_inputs_kernel()),
      deferred_(run.deferred_counters) {
    if (!tables_) raise_fatal(Result::OUT_OF_MEMORY, "Out of memory");
    for (const Table& t : tables) context_count_ += t.contexts;
    refs_.reset(new (std::nothrow) ContextRefs[static_cast<size_t>(context_count_)]);
    VORLIX_ASSERT(context_count_ <= kMaxContexts);
    if (!refs_) raise_fatal(Result::OUT_OF_MEMORY, "Out of memory");

    int first = 0;
    TableState* state = tables_.get();
    for (const Table& t : tables) {
        // Each table's buckets, then its counters: the charges of a model of
        // its own.
        state->buckets.reset(new (std::nothrow) TrackedArray<BitHistoryBucket, 64>(run.ledger, t.bytes >> 6));
        if (!state->buckets) raise_fatal(Result::OUT_OF_MEMORY, "Out of memory");
        state->counters.reset(new (std::nothrow) TrackedArray<uint16_t>(run.ledger, int64_t{t.contexts} * kCountersPerContext));
        if (!state->counters) raise_fatal(Result::OUT_OF_MEMORY, "Out of memory");
        state->first = first;
        state->count = t.contexts;
        BitHistoryBucket* const buckets = state->buckets->data();
        const uint32_t mask = static_cast<uint32_t>((t.bytes >> 6) - 1);
        // Every reference starts in slot 0 of bucket 0: the first byte's
        // learning step acts on those bytes, as every reader of the archive
        // does.
        uint8_t* slot0 = buckets[0].slot(0);
        // Every context's counters start alike: the first row is computed,
        // the others copy it (start-up time).
        uint16_t* const first_row = state->counters->data();
        for (int s = 0; s < kCountersPerContext; ++s) first_row[s] = static_cast<uint16_t>(initial_state_counter(s));
        for (int i = 0; i < t.contexts; ++i) {
            uint16_t* counters = first_row + static_cast<size_t>(i) * kCountersPerContext;
            if (i > 0) std::memcpy(counters, first_row, kCountersPerContext * sizeof *counters);
            refs_[static_cast<size_t>(first + i)] = ContextRefs{
                slot0, slot0, slot0 + kRunCount, counters, counters, buckets, mask, 0, static_cast<uint8_t>(first + i)};
        }
        first += t.contexts;
        ++state;
    }
    if (deferred_) {
        deferred_side_.reset(new (std::nothrow) DeferredSide{});
        if (!deferred_side_) raise_fatal(Result::OUT_OF_MEMORY, "Out of memory");
        for (int i = 0; i < context_count_; ++i) {
            deferred_side_->counters[i] = refs_[static_cast<size_t>(i)].counters;
            deferred_side_->counted[i] = refs_[static_cast<size_t>(i)].counted;
        }
        mixer_view_ = MixerView{deferred_side_.get(), add_inputs_};
    }
}

ContextHashModel::~ContextHashModel() = default;

int ContextHashModel::set_count() const {
    int n = 0;
    for (int t = 0; t < table_count_; ++t) n += tables_[static_cast<size_t>(t)].set;
    return n;
}

void ContextHashModel::set_context(int table, uint32_t value) {
    TableState& t = tables_[static_cast<size_t>(table)];
    VORLIX_ASSERT(t.set < t.count);
    const int i = t.set++;
    ContextRefs& c = refs_[static_cast<size_t>(t.first + i)];
    c.key = context_slot_key(value, static_cast<uint32_t>(i));
    // The byte slot's bucket is looked up at the coming bit 0. The first
    // contexts in mixing order are fetched now; bit 0's pass fetches the
    // others a fixed distance ahead of their lookup (see learn_and_find).
    if (t.first + i < kFetchAhead) prefetch_bucket(c, c.key + 1);
}

template <>
int ContextHashModel::mix<false>(NeuralMixer& mixer, int partial_byte, int bit_index, int last_byte, int bit) {
    const uint32_t node = static_cast<uint32_t>(partial_byte);
    const uint32_t last = static_cast<uint32_t>(last_byte);
    const int n = pass<false>(bit_index, bit, node, last, nullptr);
    const int known = add_inputs_(lanes_, n, bit_index, node, mixer.extend(kInputsPerContext * n));
    if (bit_index == 7)
        for (int t = 0; t < table_count_; ++t) tables_[static_cast<size_t>(t)].set = 0;
    return known;
}

// The bucket pass only; its record goes to the log and its inputs are left
// for finish_deferred(). The count of contexts with a history comes from the
// states the pass found, as the input kernels count it.
template <>
int ContextHashModel::mix<true>(NeuralMixer& mixer, int partial_byte, int bit_index, int last_byte, int bit) {
    VORLIX_ASSERT(deferred_ != nullptr);
    const uint32_t node = static_cast<uint32_t>(partial_byte);
    uint8_t* const record = deferred_->cursor;
    auto* const contexts = reinterpret_cast<DeferredContext*>(record + sizeof(DeferredCountersHeader));
    const int n = pass<true>(bit_index, bit, node, static_cast<uint32_t>(last_byte), contexts);
    const int known = deferred_known_;
    const DeferredCountersHeader header{this, mixer.added_count(), static_cast<uint8_t>(n),
                                        static_cast<uint8_t>(bit_index), static_cast<uint8_t>(node),
                                        static_cast<uint8_t>(bit)};
    std::memcpy(record, &header, sizeof header);
    deferred_->cursor = record + DeferredCounterLog::record_bytes(n);
    mixer.extend(kInputsPerContext * n);
    if (bit_index == 7)
        for (int t = 0; t < table_count_; ++t) tables_[static_cast<size_t>(t)].set = 0;
    return known;
}

void ContextHashModel::finish_deferred(const DeferredCountersHeader& header, const DeferredContext* contexts,
                                       int16_t* inputs) {
    DeferredSide& side = *mixer_view_.side;
    ContextInputLanes& lanes = side.lanes;
    const int n = header.count;
    const int bit = header.bit;
    for (int o = 0; o < n; ++o) {
        const DeferredContext& d = contexts[o];
        uint16_t*& counted = side.counted[d.ref];
        *counted = static_cast<uint16_t>(learned_counter(*counted, bit));
        uint16_t* const now = side.counters[d.ref] + d.state;
        counted = now;
        const int p = *now >> 4;
        lanes.run[o] = kRunMagnitudes[d.run_count];
        lanes.run_byte[o] = d.run_byte;
        lanes.probability[o] = static_cast<int16_t>(p);
        lanes.stretched[o] = static_cast<int16_t>(logit(p));
        lanes.flags[o] = kHistoryFlags[d.state];
    }
    mixer_view_.add_inputs(lanes, n, header.bit_index, header.partial_byte, inputs);
}

template <bool Deferred>
int ContextHashModel::pass(int bit_index, int bit, uint32_t node, uint32_t last, DeferredContext* deferred) {
    switch (bit_index * 2 + bit) {
        case 0: return learn_and_find<0, 0, Deferred>(node, last, deferred);
        case 1: return learn_and_find<0, 1, Deferred>(node, last, deferred);
        case 2: return learn_and_find<1, 0, Deferred>(node, last, deferred);
        case 3: return learn_and_find<1, 1, Deferred>(node, last, deferred);
        case 4: return learn_and_find<2, 0, Deferred>(node, last, deferred);
        case 5: return learn_and_find<2, 1, Deferred>(node, last, deferred);
        case 6: return learn_and_find<3, 0, Deferred>(node, last, deferred);
        case 7: return learn_and_find<3, 1, Deferred>(node, last, deferred);
        case 8: return learn_and_find<4, 0, Deferred>(node, last, deferred);
        case 9: return learn_and_find<4, 1, Deferred>(node, last, deferred);
        case 10: return learn_and_find<5, 0, Deferred>(node, last, deferred);
        case 11: return learn_and_find<5, 1, Deferred>(node, last, deferred);
        case 12: return learn_and_find<6, 0, Deferred>(node, last, deferred);
        case 13: return learn_and_find<6, 1, Deferred>(node, last, deferred);
        case 14: return learn_and_find<7, 0, Deferred>(node, last, deferred);
        default: return learn_and_find<7, 1, Deferred>(node, last, deferred);
    }
}

// The second occurrence of a context (key k), at bit 0 with its byte slot s
// found: each node on the path of the one byte seen so far (b = byte + 256,
// its bits behind a leading 1) gets the history of that one bit, in the
// second and third slots, and the byte slot's spare byte is cleared.
inline void ContextHashModel::expand_second_occurrence(const ContextRefs& c, uint32_t k, uint8_t* s) {
    const uint16_t checksum = static_cast<uint16_t>(k >> 16);
    const uint32_t b = static_cast<uint32_t>(s[kRunByte]) + 256;
    prefetch_bucket(c, k + (b >> 3));
    uint8_t* s2 = c.buckets[(k + (b >> 6)) & c.mask].find(checksum);
    s2[0] = static_cast<uint8_t>(((b >> 5) & 1) + 1);
    s2[1 + ((b >> 5) & 1)] = static_cast<uint8_t>(((b >> 4) & 1) + 1);
    s2[3 + ((b >> 4) & 3)] = static_cast<uint8_t>(((b >> 3) & 1) + 1);
    uint8_t* s3 = c.buckets[(k + (b >> 3)) & c.mask].find(checksum);
    s3[0] = static_cast<uint8_t>(((b >> 2) & 1) + 1);
    s3[1 + ((b >> 2) & 1)] = static_cast<uint8_t>(((b >> 1) & 1) + 1);
    s3[3 + ((b >> 1) & 3)] = static_cast<uint8_t>((b & 1) + 1);
    s[kSpare] = 0;
}

// The counter read at the previous bit learns the bit just coded, then the
// counter of history state h is read: its 12-bit probability.
template <int Bit>
inline int ContextHashModel::learn_and_read_counter(ContextRefs& c, uint32_t h) {
    uint16_t* const counted = c.counted;
    *counted = static_cast<uint16_t>(learned_counter(*counted, Bit));
    uint16_t* const now = c.counters + h;
    c.counted = now;
    return *now >> 4;
}

// The pass of one bit: for each context in order, the history byte of the
// previous bit learns the bit just coded; the context moves to the history
// byte of the coming bit (finding a slot at bits 0, 2 and 5, and at bit 0
// expanding a second occurrence and letting the run record learn the byte
// just completed); its counters learn and are read; and what the input
// arithmetic needs goes into the lanes. All bucket accesses happen here, in
// the format's order.
template <int BitIndex, int Bit, bool Deferred>
int ContextHashModel::learn_and_find(uint32_t node, uint32_t last_byte, [[maybe_unused]] DeferredContext* deferred) {
    LaggedRandom& random = *random_;
    uint8_t* const none = &no_state_;
    [[maybe_unused]] ContextInputLanes& lanes = lanes_;

    if constexpr (BitIndex == 0) {
        // The contexts set for this byte, in mixing order, for all its bits.
        active_count_ = 0;
        for (int t = 0; t < table_count_; ++t) {
            const TableState& table = tables_[static_cast<size_t>(t)];
            for (int i = 0; i < table.set; ++i) active_[active_count_++] = &refs_[static_cast<size_t>(table.first + i)];
        }
    }
    ContextRefs* const* const active = active_;
    const int n = active_count_;
    [[maybe_unused]] int known = 0;
    for (int o = 0; o < n; ++o) {
        ContextRefs& c = *active[o];
        const uint32_t k = c.key;

        // The lookups of this bit are all known now: fetching the bucket of
        // the context kFetchAhead places on keeps a steady number of misses
        // in flight while this one's work is done, instead of issuing them
        // in one burst that stalls on the cache's miss buffers. (At bits 2
        // and 5 a context without a run record makes no lookup: it fetches
        // its own slot, which is cached, instead of a branch on the data.)
        if constexpr (BitIndex == 0 || BitIndex == 2 || BitIndex == 5) {
            if (o + kFetchAhead < n) {
                const ContextRefs& a = *active[o + kFetchAhead];
                if constexpr (BitIndex == 0) {
                    prefetch_bucket(a, a.key + 1);
                } else {
                    const uintptr_t lookup = reinterpret_cast<uintptr_t>(a.buckets + ((a.key + node) & a.mask));
                    const uintptr_t own = reinterpret_cast<uintptr_t>(a.slot);
                    const uintptr_t mask = 0 - static_cast<uintptr_t>(a.run[0] != 0);
                    prefetch_line(reinterpret_cast<const void*>((lookup & mask) | (own & ~mask)));
                }
            }
        }

        *c.state = static_cast<uint8_t>(advance_state<Bit>(*c.state, random));
        *none = 0;

        // From bit 2 on, a context whose byte slot has an empty run
        // record is being seen for the first time and keeps no histories
        // beyond bit 1.
        uint8_t* state;
        if constexpr (BitIndex == 0) {
            uint8_t* s = c.buckets[(k + node) & c.mask].find(static_cast<uint16_t>(k >> 16));
            c.slot = s;
            state = s;
            if (s[kRunCount] == 2) expand_second_occurrence(c, k, s);
            // The record still designates the previous byte's slot of
            // this index: it learns the byte just completed.
            learn_run(c.run, last_byte);
            c.run = s + kRunCount;
        } else if constexpr (BitIndex == 1) {
            state = c.slot + 1 + (node & 1);
        } else if constexpr (BitIndex == 2 || BitIndex == 5) {
            state = none;
            if (c.run[0] != 0) {
                uint8_t* s = c.buckets[(k + node) & c.mask].find(static_cast<uint16_t>(k >> 16));
                c.slot = s;
                state = s;
            }
        } else if constexpr (BitIndex == 3 || BitIndex == 6) {
            state = select(c.run[0] != 0, c.slot + 1 + (node & 1), none);
        } else {
            state = select(c.run[0] != 0, c.slot + 3 + (node & 3), none);
        }
        c.state = state;

        // Bits 2 and 5 look up bucket k + 2 * partial_byte (+1 if this
        // bit is a 1) when the context has a run record: for the first
        // contexts of the coming pass (which cannot be fetched ahead in
        // it), both neighbouring blocks are fetched one bit ahead.
        // (A first occurrence fetches its own bucket again instead: a
        // branch here would follow the data.)
        if constexpr (BitIndex == 1 || BitIndex == 4) {
            if (o < kFetchAhead) {
                const uint32_t ahead = c.run[0] != 0 ? 2 * node : 1;
                prefetch_bucket(c, k + ahead);
                prefetch_bucket(c, k + ahead + (ahead != 1));
            }
        }

        const uint32_t h = *state;
        if constexpr (Deferred) {
            // The counters are the mixer's thread's: what they need goes
            // into the record.
            // The run record's two bytes are copied as they lie, in one
            // move, rather than rebuilt into the record from single bytes.
            DeferredContext& d = deferred[o];
            d.ref = c.index;
            d.state = static_cast<uint8_t>(h);
            static_assert(offsetof(DeferredContext, run_byte) == offsetof(DeferredContext, run_count) + 1);
            std::memcpy(reinterpret_cast<unsigned char*>(&d) + offsetof(DeferredContext, run_count), c.run, 2);
            known += h != 0 ? 1 : 0;
        } else {
            // The run record as it reads now: its input follows in the lanes.
            lanes.run[o] = kRunMagnitudes[c.run[0]];
            lanes.run_byte[o] = c.run[1];

            const int p = learn_and_read_counter<Bit>(c, h);
            lanes.probability[o] = static_cast<int16_t>(p);
            lanes.stretched[o] = static_cast<int16_t>(logit(p));
            lanes.flags[o] = kHistoryFlags[h];
        }
    }
    if constexpr (Deferred) deferred_known_ = known;
    return n;
}

}  // namespace vorlix
