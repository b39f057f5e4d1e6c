// SPDX-License-Identifier: MIT
// A literal, slow transcription of the context hash model and its bucket
// search, kept only as the reference the fast ContextHashModel is held
// against: it follows the algorithm step by step (learn, find, deferred
// expansion, run-record update, run input, history inputs, context after
// context) with nothing hoisted, cached or vectorised. It shares nothing with
// the model under test but the bit-history table and the StateCounterTable,
// so a fault in the model's own find, counters or input arithmetic shows up
// as a difference.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/run_context.hpp"
#include "model/primitives/bit_history.hpp"
#include "model/primitives/context_hash.hpp"
#include "model/primitives/neural_mixer.hpp"
#include "model/primitives/probability_domain.hpp"
#include "model/primitives/state_counter_table.hpp"

namespace vorlix {

// Predicts each bit from hashed contexts by feeding a mixer one run input plus bit-history inputs
// per context. The caller sets the contexts before bit 0 of a byte, in the same order each time,
// then calls mix for bits 0 to 7; bit 7 clears the set count. Each call first trains the states
// chosen by the previous call, then moves to the new ones. References are byte offsets into one
// storage array of 64-byte buckets, so contexts can meet in the same slot and their processing
// order matters.
class ReferenceContextHashModel {
public:
    // The mask works only if bytes is a power of two of at least 64: 65536 bytes make 1024 buckets
    // and mask 1023.
    ReferenceContextHashModel(RunContext& run, int contexts, int64_t bytes)
        : random_(&run.random), storage_(static_cast<size_t>(bytes), 0), mask_(static_cast<uint32_t>((bytes >> 6) - 1)) {
        for (int i = 0; i < contexts; ++i) {
            refs_.push_back(Refs{15, 15, 18, true, 0});  // slot 0 of bucket 0
            counters_.push_back(std::make_unique<StateCounterTable>(run));
        }
    }

    void set_context(uint32_t value) {
        const int i = set_count_++;
        refs_[static_cast<size_t>(i)].key = context_slot_key(value, static_cast<uint32_t>(i));
    }

    int mix(NeuralMixer& mixer, int partial_byte, int bit_index, int last_byte, int bit) {
        int known = 0;
        for (int i = 0; i < set_count_; ++i) {
            Refs& c = refs_[static_cast<size_t>(i)];
            const uint32_t k = c.key;
            // This must come before c.state moves: bit is the outcome of the previous prediction,
            // which was made from the old state.
            if (c.has_state) at(c.state) = static_cast<uint8_t>(advance_state(at(c.state), bit, *random_));
            // A zero run count means no byte has been recorded after this context, so no slots are
            // claimed for its later bits and history 0 is fed instead.
            if (bit_index >= 2 && at(c.run) == 0) {
                c.has_state = false;
            } else if (bit_index == 1 || bit_index == 3 || bit_index == 6) {
                c.state = c.slot + 1 + (partial_byte & 1);
                c.has_state = true;
            } else if (bit_index == 4 || bit_index == 7) {
                c.state = c.slot + 3 + (partial_byte & 3);
                c.has_state = true;
            } else {
                // Bits 0, 2 and 5 look up a new slot. A slot has 1 + 2 + 4 state bytes for three
                // bits, but the one found at bit 0 serves only two, leaving bytes 3 and 4 for the
                // run count and run byte.
                const size_t s = find((k + static_cast<uint32_t>(partial_byte)) & mask_, static_cast<uint16_t>(k >> 16));
                c.slot = c.state = s;
                c.has_state = true;
                if (bit_index == 0) {
                    // Count 2 means one recorded byte, whose later bits are now written out as
                    // first states (1 for a 0, 2 for a 1). Byte 65 gives b = 321, so the slots are
                    // looked up with partial bytes 5 and 40. This precedes the run update because
                    // c.run may be this same record, whose count would then no longer be 2.
                    if (at(s + 3) == 2) {
                        const uint32_t b = at(s + 4) + 256u;
                        const size_t s2 = find((k + (b >> 6)) & mask_, static_cast<uint16_t>(k >> 16));
                        at(s2) = static_cast<uint8_t>(((b >> 5) & 1) + 1);
                        at(s2 + 1 + ((b >> 5) & 1)) = static_cast<uint8_t>(((b >> 4) & 1) + 1);
                        at(s2 + 3 + ((b >> 4) & 3)) = static_cast<uint8_t>(((b >> 3) & 1) + 1);
                        const size_t s3 = find((k + (b >> 3)) & mask_, static_cast<uint16_t>(k >> 16));
                        at(s3) = static_cast<uint8_t>(((b >> 2) & 1) + 1);
                        at(s3 + 1 + ((b >> 2) & 1)) = static_cast<uint8_t>(((b >> 1) & 1) + 1);
                        at(s3 + 3 + ((b >> 1) & 3)) = static_cast<uint8_t>((b & 1) + 1);
                        at(s + 6) = 0;
                    }
                    // c.run still points at the previous byte's record, which last_byte followed.
                    // Steps of 2 keep the parity, so an odd count marks a record that has seen a
                    // different byte; counts stop at 254 or 255.
                    if (at(c.run) == 0) {
                        at(c.run) = 2;
                        at(c.run + 1) = static_cast<uint8_t>(last_byte);
                    } else if (at(c.run + 1) != last_byte) {
                        at(c.run) = 1;
                        at(c.run + 1) = static_cast<uint8_t>(last_byte);
                    } else if (at(c.run) < 254) {
                        at(c.run) = static_cast<uint8_t>(at(c.run) + 2);
                    }
                    c.run = s + 3;
                }
            }

            const int count = at(c.run);
            const int run_byte = at(c.run + 1);
            int input = 0;
            // The run byte votes only while its leading bits match those coded so far. Count 2
            // gives scaled_log(3) << 3 = 200, count 1 gives 16 << 2 = 64, and an empty record
            // gives 0.
            if (((run_byte + 256) >> (8 - bit_index)) == partial_byte) {
                input = scaled_log(count + 1) << ((count & 1) ? 2 : 3);
                if (((run_byte >> (7 - bit_index)) & 1) == 0) input = -input;
            }
            mixer.add(input);
            known += counters_[static_cast<size_t>(i)]->feed_history(mixer, c.has_state ? at(c.state) : 0);
        }
        if (bit_index == 7) set_count_ = 0;
        return known;
    }

    const uint8_t* storage() const { return storage_.data(); }

private:
    struct Refs {
        size_t state, slot, run;  // byte offsets into the storage
        bool has_state;
        uint32_t key;
    };

    uint8_t& at(size_t offset) { return storage_[offset]; }

    // Returns the byte offset of the 7-byte slot holding `checksum` in bucket b.
    size_t find(uint32_t b, uint16_t checksum) {
        // Seven 2-byte checksums, the recency byte at 14 and seven 7-byte slots from 15 fill the
        // 64 bytes exactly.
        uint8_t* bucket = storage_.data() + static_cast<size_t>(b) * 64;
        auto sum = [&](int i) { return static_cast<int>(bucket[2 * i] | (bucket[2 * i + 1] << 8)); };
        auto slot = [&](int i) { return static_cast<size_t>(b) * 64 + 15 + 7 * static_cast<size_t>(i); };
        const int r = bucket[14];
        const int m = r & 15;
        if (sum(m) == checksum) return slot(m);
        int candidate = 0;
        int least = 65535;
        for (int i = 0; i < 7; ++i) {
            if (sum(i) == checksum) {
                bucket[14] = static_cast<uint8_t>((m << 4) | i);
                return slot(i);
            }
            // The two most recently used slots are spared; among the rest the lowest first state
            // loses, ties going to the lowest index. In an untouched bucket a nonzero checksum
            // therefore takes slot 1.
            if (i != m && i != (r >> 4) && storage_[slot(i)] < least) {
                least = storage_[slot(i)];
                candidate = i;
            }
        }
        // The high nibble 15 names no slot, so after a replacement only the new slot is protected.
        bucket[14] = static_cast<uint8_t>(candidate | 0xF0);
        bucket[2 * candidate] = static_cast<uint8_t>(checksum & 0xFF);
        bucket[2 * candidate + 1] = static_cast<uint8_t>(checksum >> 8);
        std::memset(storage_.data() + slot(candidate), 0, 7);
        return slot(candidate);
    }

    LaggedRandom* random_;
    std::vector<uint8_t> storage_;
    uint32_t mask_;
    std::vector<Refs> refs_;
    std::vector<std::unique_ptr<StateCounterTable>> counters_;
    int set_count_ = 0;
};

}  // namespace vorlix
