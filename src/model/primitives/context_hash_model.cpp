// ContextHashModel: contexts, bucket lookups and the per-bit inputs.
//
// mix() runs for every modelled bit of every context, right after the mixer
// itself: keep its per-bit work to pointer steps inside the slot already
// found, with a bucket lookup only at bits 0, 2 and 5. The order of the steps
// (learn, find, deferred expansion, run-record update, run input, history
// inputs) and of the contexts is part of the archive format.
#include "model/primitives/context_hash_model.hpp"

#include <cassert>
#include <new>

#include "core/fatal_error.hpp"

#include "model/primitives/bit_history.hpp"
#include "model/primitives/context_hash.hpp"
#include "model/primitives/neural_mixer.hpp"
#include "model/primitives/probability_domain.hpp"
#include "model/primitives/run_context.hpp"
#include "model/primitives/state_counter_table.hpp"

namespace vorlix {

namespace {

// Byte offsets inside a 7-byte slot.
constexpr int kRunCount = 3;  // byte slot: run count, then run byte
constexpr int kRunByte = 4;
constexpr int kSpare = 6;     // byte slot: cleared by the deferred expansion

}  // namespace

ContextHashModel::CounterTables::~CounterTables() {
    for (int i = built - 1; i >= 0; --i) tables[i].~StateCounterTable();
    ::operator delete(tables);
}

ContextHashModel::ContextHashModel(RunContext& run, int contexts, int64_t bytes)
    : context_count_(contexts),
      random_(&run.random),
      buckets_(run.ledger, bytes >> 6),
      bucket_mask_(static_cast<uint32_t>((bytes >> 6) - 1)),
      refs_(new (std::nothrow) ContextRefs[static_cast<size_t>(contexts)]) {
    if (!refs_) raise_fatal("Out of memory");
    // Every reference starts in slot 0 of bucket 0: the first byte's learning
    // step acts on those bytes, as every reader of the archive does.
    uint8_t* slot0 = buckets_[0].slot(0);
    for (int i = 0; i < contexts; ++i) refs_[static_cast<size_t>(i)] = ContextRefs{slot0, slot0, slot0 + kRunCount, 0};

    counters_.tables = static_cast<StateCounterTable*>(
        ::operator new(sizeof(StateCounterTable) * static_cast<size_t>(contexts), std::nothrow));
    if (!counters_.tables) raise_fatal("Out of memory");
    for (; counters_.built < contexts; ++counters_.built) new (&counters_.tables[counters_.built]) StateCounterTable(run);
}

ContextHashModel::~ContextHashModel() = default;

void ContextHashModel::set_context(uint32_t value) {
    assert(set_count_ < context_count_);
    const int i = set_count_++;
    const uint32_t key = context_slot_key(value, static_cast<uint32_t>(i));
    refs_[static_cast<size_t>(i)].key = key;
    // The byte slot's bucket is looked up at the coming bit 0; fetching it
    // now lets the misses of all contexts overlap.
    prefetch_bucket(key + 1);
}

int ContextHashModel::mix(NeuralMixer& mixer, int partial_byte, int bit_index, int last_byte, int bit) {
    BitHistoryBucket* const buckets = buckets_.data();
    const uint32_t mask = bucket_mask_;
    const uint32_t node = static_cast<uint32_t>(partial_byte);
    int known = 0;

    for (int i = 0; i < set_count_; ++i) {
        ContextRefs& c = refs_[static_cast<size_t>(i)];
        const uint32_t k = c.key;
        const uint16_t checksum = static_cast<uint16_t>(k >> 16);

        if (c.state) *c.state = static_cast<uint8_t>(advance_state(*c.state, bit, *random_));

        // The run count of this byte's slot tells whether the context has been
        // seen before; a first occurrence keeps histories for bits 0 and 1 only.
        if (bit_index >= 2 && c.run[0] == 0) {
            c.state = nullptr;
        } else {
            switch (bit_index) {
                case 1:
                case 3:
                case 6:
                    c.state = c.slot + 1 + (partial_byte & 1);
                    break;
                case 4:
                case 7:
                    c.state = c.slot + 3 + (partial_byte & 3);
                    break;
                default: {  // 0, 2, 5: the next group of bits gets its own slot
                    uint8_t* s = buckets[(k + node) & mask].find(checksum);
                    c.slot = s;
                    c.state = s;
                    if (bit_index == 0) {
                        if (s[kRunCount] == 2) {
                            // Second occurrence: give each node on the path of
                            // the one byte seen so far (c = b + 256, its bits
                            // behind a leading 1) the history of that one bit.
                            const uint32_t b = static_cast<uint32_t>(s[kRunByte]) + 256;
                            prefetch_bucket(k + (b >> 3));
                            uint8_t* s2 = buckets[(k + (b >> 6)) & mask].find(checksum);
                            s2[0] = static_cast<uint8_t>(((b >> 5) & 1) + 1);
                            s2[1 + ((b >> 5) & 1)] = static_cast<uint8_t>(((b >> 4) & 1) + 1);
                            s2[3 + ((b >> 4) & 3)] = static_cast<uint8_t>(((b >> 3) & 1) + 1);
                            uint8_t* s3 = buckets[(k + (b >> 3)) & mask].find(checksum);
                            s3[0] = static_cast<uint8_t>(((b >> 2) & 1) + 1);
                            s3[1 + ((b >> 2) & 1)] = static_cast<uint8_t>(((b >> 1) & 1) + 1);
                            s3[3 + ((b >> 1) & 3)] = static_cast<uint8_t>((b & 1) + 1);
                            s[kSpare] = 0;
                        }
                        // The record still designates the previous byte's slot
                        // of this index: it learns the byte just completed.
                        uint8_t* r = c.run;
                        if (r[0] == 0) {
                            r[0] = 2;
                            r[1] = static_cast<uint8_t>(last_byte);
                        } else if (r[1] != last_byte) {
                            r[0] = 1;
                            r[1] = static_cast<uint8_t>(last_byte);
                        } else if (r[0] < 254) {
                            r[0] = static_cast<uint8_t>(r[0] + 2);
                        }
                        c.run = s + kRunCount;
                    }
                    break;
                }
            }
            // Bits 2 and 5 look up bucket k + 2 * partial_byte (+1 if this
            // bit is a 1) when the context has a run record: two neighbouring
            // blocks, fetched one bit ahead.
            if ((bit_index == 1 || bit_index == 4) && c.run[0] != 0) {
                prefetch_bucket(k + 2 * node);
                prefetch_bucket(k + 2 * node + 1);
            }
        }

        // Run input: only while the run byte agrees with the bits so far; its
        // sign is the run byte's coming bit. An empty record gives 0
        // (scaled_log(1) is 0).
        const int count = c.run[0];
        const int run_byte = c.run[1];
        int run_input = 0;
        if (((run_byte + 256) >> (8 - bit_index)) == partial_byte) {
            const int magnitude = scaled_log(count + 1) << ((count & 1) ? 2 : 3);
            run_input = ((run_byte >> (7 - bit_index)) & 1) ? magnitude : -magnitude;
        }
        mixer.add(run_input);

        known += counters_.tables[i].feed_history(mixer, c.state ? *c.state : 0);
    }

    if (bit_index == 7) set_count_ = 0;
    return known;
}

}  // namespace vorlix
