// SPDX-License-Identifier: MIT
// Deferred counters: the context hash model's work for one bit split in
// two. The bucket pass (learning the history bytes, the finds, the random
// steps, the run records) never reads the counters, and the counters never
// feed the buckets; so when compressing over threads, the models' thread
// makes the pass and records, per context, what the counters and the input
// arithmetic need (the record below), leaving room among the mixer's
// inputs; the mixer's thread then lets the counters learn and computes
// those inputs in place, in the same order per model, before it mixes.
//
// A bit's records lie one after the other in a byte buffer: a header, then
// `count` contexts. The buffer holds every context a bit can have (the
// mixer takes at most kMixerInputs inputs, six per context) and a header
// per model.
#pragma once

#include <cstdint>
#include <cstring>

namespace vorlix {

class ContextHashModel;

struct DeferredCountersHeader {
    ContextHashModel* model;
    int32_t input_offset;  // where the model's 6 * count inputs go among the mixer's
    uint8_t count;
    uint8_t bit_index;   // of the coming bit
    uint8_t partial_byte;  // its node
    uint8_t bit;         // the bit just coded: what the counters read last learn
};

struct DeferredContext {
    uint8_t ref;        // the context's index in its model (its counters)
    uint8_t state;      // the bit-history state of the coming bit
    uint8_t run_count;  // the run record as the pass left it
    uint8_t run_byte;
};

// Where the models' thread writes the current bit's records; null in the
// run of a single thread, where the models do the whole work themselves.
struct DeferredCounterLog {
    uint8_t* cursor = nullptr;

    static constexpr int record_bytes(int count) {
        return static_cast<int>(sizeof(DeferredCountersHeader)) + count * static_cast<int>(sizeof(DeferredContext));
    }
};

}  // namespace vorlix
