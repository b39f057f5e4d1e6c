// SPDX-License-Identifier: MIT
#include "model/primitives/context_hash_model.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/run_context.hpp"
#include "support/model_harness.hpp"
#include "model/primitives/context_hash.hpp"
#include "model/primitives/neural_mixer.hpp"
#include "model/primitives/probability_domain.hpp"
#include "model/primitives/reference_context_hash_model.hpp"
#include "model/primitives/state_counter_table.hpp"

namespace vorlix {
namespace {

constexpr int64_t kBytes = 1 << 16;  // 1024 buckets
constexpr uint32_t kMask = (kBytes >> 6) - 1;

struct BitRecord {
    int known = 0;
    std::vector<int> inputs;  // what this mix call added
};
using ByteRecord = std::array<BitRecord, 8>;

// Plays bytes bit by bit the way the predictor does: the coding state is
// advanced first, then mix() runs for the coming bit with the bit just coded
// and the last whole byte, and the mixer goes through its per-bit protocol.
class Harness {
public:
    explicit Harness(int contexts)
        : mixer_(run_, contexts * 6 > 8 ? contexts * 6 : 8, 1, 1, 0), model_(run_, contexts, kBytes) {}

    ByteRecord code_byte(uint8_t byte, std::vector<uint32_t> contexts) {
        CodingState& st = run_.state;
        ByteRecord rec;
        for (int j = 0; j < 8; ++j) {
            if (j == 0)
                for (uint32_t v : contexts) model_.set_context(v);
            if (started_) mixer_.update();
            started_ = true;
            const int before = mixer_.added_count();
            rec[j].known = model_.mix(mixer_, st.partial_byte, st.bit_index, last_byte_, st.bit);
            for (int k = before; k < mixer_.added_count(); ++k) rec[j].inputs.push_back(mixer_.inputs()[k]);
            mixer_.select(0, 1);
            mixer_.predict();

            st.bit = (byte >> (7 - j)) & 1;
            st.partial_byte = st.partial_byte * 2 + st.bit;
            st.bit_index = (j + 1) & 7;
        }
        st.partial_byte = 1;
        last_byte_ = byte;
        return rec;
    }

    // The 7-byte slot of `key` in the bucket chosen by `node` (a partial
    // byte), found by its checksum without touching the bucket; null if none.
    const uint8_t* slot_of(uint32_t key, uint32_t node) {
        BitHistoryBucket& b = model_.buckets()[(key + node) & kMask];
        for (int i = 0; i < 7; ++i)
            if (b.checksum(i) == (key >> 16)) return b.slot(i);
        return nullptr;
    }

    int nonzero_buckets() {
        int n = 0;
        for (int64_t i = 0; i < model_.bucket_count(); ++i) {
            const BitHistoryBucket& b = model_.buckets()[i];
            for (uint8_t x : b.bytes)
                if (x) {
                    ++n;
                    break;
                }
        }
        return n;
    }

    RunContext run_;
    NeuralMixer mixer_;
    ContextHashModel model_;
    int last_byte_ = 0;
    bool started_ = false;
};

int bit_of(uint8_t byte, int j) { return (byte >> (7 - j)) & 1; }

// The run inputs of one byte (the first of each context's six inputs).
std::array<int, 8> run_inputs(const ByteRecord& rec, int context) {
    std::array<int, 8> r{};
    for (int j = 0; j < 8; ++j) r[j] = rec[j].inputs.at(static_cast<size_t>(6 * context));
    return r;
}

std::array<int, 8> signed_by(uint8_t byte, int magnitude) {
    std::array<int, 8> r{};
    for (int j = 0; j < 8; ++j) r[j] = bit_of(byte, j) ? magnitude : -magnitude;
    return r;
}

// Values whose byte slot lies outside bucket 0 (where every reference starts)
// and whose checksum is not 0 (which a fresh bucket already holds).
uint32_t key0(uint32_t value) { return context_slot_key(value, 0); }
void assume_clear_of_start(uint32_t key) {
    ASSERT_NE((key + 1) & kMask, 0u);
    ASSERT_NE(key >> 16, 0u);
}

// For the tests that run a model and a stand-in side by side, bit by bit:
// both mixers got the same inputs for this bit ...
::testing::AssertionResult same_inputs(const NeuralMixer& a, const NeuralMixer& b) {
    if (a.added_count() != b.added_count())
        return ::testing::AssertionFailure() << a.added_count() << " inputs vs " << b.added_count();
    for (int k = 0; k < a.added_count(); ++k)
        if (a.inputs()[k] != b.inputs()[k])
            return ::testing::AssertionFailure() << "input " << k << ": " << a.inputs()[k] << " vs " << b.inputs()[k];
    return ::testing::AssertionSuccess();
}

// ... and then both predict and both runs move on by the coded bit.
void predict_and_advance(NeuralMixer& a, NeuralMixer& b, RunContext& run_a, RunContext& run_b, int bit) {
    a.select(0, 1);
    b.select(0, 1);
    a.predict();
    b.predict();
    testing::advance_coding_state(run_a, bit);
    testing::advance_coding_state(run_b, bit);
}

constexpr uint8_t kX = 0xA5;  // 1010 0101: neighbouring bits differ along most of the path
constexpr uint8_t kY = 0x3C;
constexpr uint32_t kC1 = 0x1234567, kC2 = 0x89ABCDE;

TEST(ContextHashModel, MixWithoutContextsAddsNothingAndTouchesNothing) {
    Harness h(3);
    ByteRecord rec = h.code_byte(kX, {});
    for (const BitRecord& b : rec) {
        EXPECT_EQ(b.known, 0);
        EXPECT_TRUE(b.inputs.empty());
    }
    EXPECT_EQ(h.nonzero_buckets(), 0);
}

TEST(ContextHashModel, SetCountDropsToZeroAfterTheLastBit) {
    Harness h(2);
    ByteRecord rec = h.code_byte(kX, {kC1, kC2});
    for (const BitRecord& b : rec) EXPECT_EQ(b.inputs.size(), 12u);
    EXPECT_EQ(h.model_.set_count(), 0);
    // Without new contexts the next byte mixes nothing.
    ByteRecord idle = h.code_byte(kY, {});
    for (const BitRecord& b : idle) EXPECT_TRUE(b.inputs.empty());
}

TEST(ContextHashModel, NeverSeenContextKeepsHistoriesForTwoBitsOnly) {
    Harness h(1);
    const uint32_t k = key0(kC1);
    assume_clear_of_start(k);
    h.run_.state.bit = 1;
    h.last_byte_ = 0x41;
    ByteRecord rec = h.code_byte(kX, {kC1});

    EXPECT_EQ(run_inputs(rec, 0), (std::array<int, 8>{}));
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(rec[j].known, 0) << j;
        ASSERT_EQ(rec[j].inputs.size(), 6u);
    }
    // Only the byte slot was created: bit 0 learned into byte 0, bit 1 into
    // byte 1 + bit 0; the run record is still empty.
    const uint8_t* s = h.slot_of(k, 1);
    ASSERT_NE(s, nullptr);
    const uint8_t bit0_state = bit_of(kX, 0) + 1, bit1_state = bit_of(kX, 1) + 1;
    std::array<uint8_t, 7> expected{bit0_state, 0, 0, 0, 0, 0, 0};
    expected[1 + bit_of(kX, 0)] = bit1_state;
    EXPECT_EQ(std::vector<uint8_t>(s, s + 7), std::vector<uint8_t>(expected.begin(), expected.end()));
    EXPECT_EQ(h.nonzero_buckets(), 2);

    // The references started in slot 0 of bucket 0: the first mix taught it
    // the bit and the byte just coded.
    const uint8_t* start = h.model_.buckets()[0].slot(0);
    EXPECT_EQ(start[0], 2);     // one 1
    EXPECT_EQ(start[3], 2);     // run count
    EXPECT_EQ(start[4], 0x41);  // run byte
}

// The second occurrence of a context (after one other byte) expands the
// histories of the one byte seen after it before bit 2 reads them.
TEST(ContextHashModel, SecondOccurrenceExpandsThePathOfTheRunByte) {
    Harness h(1);
    const uint32_t k1 = key0(kC1), k2 = key0(kC2);
    assume_clear_of_start(k1);
    assume_clear_of_start(k2);
    h.code_byte(kX, {kC1});
    ByteRecord other = h.code_byte(kY, {kC2});
    // C1's record learned X at C2's first bit, not C2's.
    const uint8_t* s1 = h.slot_of(k1, 1);
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1[3], 2);
    EXPECT_EQ(s1[4], kX);
    EXPECT_EQ(h.slot_of(k2, 1)[3], 0);
    EXPECT_EQ(run_inputs(other, 0), (std::array<int, 8>{}));

    ByteRecord again = h.code_byte(kX, {kC1});
    // Every node on X's path held the history of one observation of X's bit
    // when read: bits 0 and 1 from the first byte, 2..7 from the expansion.
    for (int j = 0; j < 8; ++j) EXPECT_EQ(again[j].known, 1) << j;
    EXPECT_EQ(run_inputs(again, 0), signed_by(kX, 200));

    const uint32_t c = kX + 256u;
    const uint8_t* s2 = h.slot_of(k1, c >> 6);
    const uint8_t* s3 = h.slot_of(k1, c >> 3);
    ASSERT_NE(s2, nullptr);
    ASSERT_NE(s3, nullptr);
    // The expansion wrote bit+1 along the path (1: one 0, 2: one 1); coding
    // X then advanced each history it read by the same bit once more (3:
    // two 0s, 6: two 1s), except bit 7's, which learns at the next byte.
    auto twice = [&](int j) { return bit_of(kX, j) ? 6 : 3; };
    EXPECT_EQ(s2[0], twice(2));
    EXPECT_EQ(s2[1 + bit_of(kX, 2)], twice(3));
    EXPECT_EQ(s2[3 + ((c >> 4) & 3)], twice(4));
    EXPECT_EQ(s3[0], twice(5));
    EXPECT_EQ(s3[1 + bit_of(kX, 5)], twice(6));
    EXPECT_EQ(s3[3 + ((c >> 1) & 3)], bit_of(kX, 7) + 1);
}

// The five history inputs of each context come from that index's own
// counter table read at the node's history: replayed through reference
// tables fed the states the format prescribes, they must agree exactly.
TEST(ContextHashModel, HistoryInputsReadEachIndexsCountersAtTheNodesState) {
    Harness h(2);
    assume_clear_of_start(key0(kC1));
    assume_clear_of_start(key0(kC2));
    StateCounterTable reference[2] = {StateCounterTable(h.run_), StateCounterTable(h.run_)};
    struct Step {
        uint8_t byte;
        uint32_t context;
        bool path_states;  // index 0 reads bit+1 along the byte's path, else state 0
    };
    // Index 1 gets a new context every byte, so its histories stay empty.
    const Step steps[] = {{kX, kC1, false}, {kY, kC2, false}, {kX, kC1, true}};
    int previous_bit = 0;
    uint32_t fresh = 0x7000;
    for (const Step& step : steps) {
        ByteRecord rec = h.code_byte(step.byte, {step.context, fresh++});
        for (int j = 0; j < 8; ++j) {
            SCOPED_TRACE(::testing::Message() << "byte " << int(step.byte) << " bit " << j);
            const int states[2] = {step.path_states ? bit_of(step.byte, j) + 1 : 0, 0};
            const int saved = h.run_.state.bit;
            h.run_.state.bit = j == 0 ? previous_bit : bit_of(step.byte, j - 1);
            for (int i = 0; i < 2; ++i) {
                NeuralMixer scratch(h.run_, 8, 1, 1, 0);
                reference[i].feed_history(scratch, states[i]);
                std::vector<int> expected(scratch.inputs(), scratch.inputs() + 5);
                std::vector<int> got(rec[j].inputs.begin() + 6 * i + 1, rec[j].inputs.begin() + 6 * i + 6);
                EXPECT_EQ(got, expected) << "context " << i;
            }
            h.run_.state.bit = saved;
            EXPECT_EQ(rec[j].known, step.path_states ? 1 : 0);
        }
        previous_bit = bit_of(step.byte, 7);
    }
}

// A context always followed by the same byte: the record counts 2, 4, ...
// up to 254; a different byte restarts it at 1 (odd counts, factor 4).
TEST(ContextHashModel, RunRecordCountsRepeatsAndSaturates) {
    Harness h(1);
    const uint32_t k = key0(kC1);
    assume_clear_of_start(k);
    const uint8_t* s = nullptr;
    struct Expect {
        int byte;
        int count;
        int magnitude;
    };
    const Expect expects[] = {{0, 0, 0}, {1, 2, 200}, {2, 4, 296}, {126, 252, 8 * scaled_log(253)},
                              {127, 254, 1016}, {128, 254, 1016}, {140, 254, 1016}};
    size_t next = 0;
    for (int n = 0; n <= 140; ++n) {
        ByteRecord rec = h.code_byte(kX, {kC1});
        if (!s) s = h.slot_of(k, 1);
        ASSERT_NE(s, nullptr);
        if (next < std::size(expects) && expects[next].byte == n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(s[3], expects[next].count);
            EXPECT_EQ(run_inputs(rec, 0), signed_by(kX, expects[next].magnitude));
            ++next;
        }
    }
    ASSERT_EQ(next, std::size(expects));

    // kX ^ 0x08 differs at bit 4: the run input follows X through bit 4 and
    // is 0 once the byte has left X's path.
    const uint8_t z = kX ^ 0x08;
    ByteRecord leave = h.code_byte(z, {kC1});
    std::array<int, 8> expected = signed_by(kX, 1016);
    expected[5] = expected[6] = expected[7] = 0;
    EXPECT_EQ(run_inputs(leave, 0), expected);

    ByteRecord after = h.code_byte(z, {kC1});
    EXPECT_EQ(s[3], 1);
    EXPECT_EQ(s[4], z);
    EXPECT_EQ(run_inputs(after, 0), signed_by(z, 64));
    ByteRecord again = h.code_byte(z, {kC1});
    EXPECT_EQ(s[3], 3);
    EXPECT_EQ(run_inputs(again, 0), signed_by(z, 4 * scaled_log(4)));
}

// Equal values set at different indexes do not share slots, and each
// context's six inputs follow in the order the contexts were set.
TEST(ContextHashModel, ContextsAreKeyedByIndexAndMixedInOrder) {
    Harness h(2);
    const uint32_t kU = 0x55, kV = 0x66, kA = 0x77, kB = 0x88, kW = 0x99;
    for (uint32_t v : {kU, kV, kA, kB, kW}) {
        assume_clear_of_start(context_slot_key(v, 0));
        assume_clear_of_start(context_slot_key(v, 1));
    }
    h.code_byte(kX, {kV, kU});
    h.code_byte(kY, {kA, kB});
    ByteRecord swapped = h.code_byte(kX, {kU, kV});
    for (int j = 0; j < 8; ++j) {
        ASSERT_EQ(swapped[j].inputs.size(), 12u);
        EXPECT_EQ(swapped[j].inputs[0], 0) << j;
        EXPECT_EQ(swapped[j].inputs[6], 0) << j;
    }
    EXPECT_EQ(swapped[0].known, 0);

    h.code_byte(kY, {kA, kB});
    ByteRecord mixed = h.code_byte(kX, {kW, kU});
    // kW is new at index 0; kU at index 1 was followed by X in the first
    // byte (the swapped byte set it at index 0, which is another key).
    EXPECT_EQ(run_inputs(mixed, 0), (std::array<int, 8>{}));
    EXPECT_EQ(run_inputs(mixed, 1), signed_by(kX, 200));
    EXPECT_EQ(mixed[0].known, 1);
}

// The fast model against the literal reference on tables small enough that
// contexts collide all the time: slots are replaced under the references of
// other contexts (which must then act on the new occupant), byte slots are
// evicted while their run records are still read, deferred expansions land
// in buckets other contexts use, and long runs reach the states that draw
// from the random generator. Every input, every count, every bucket byte
// and the generator's position must stay the same.
TEST(ContextHashModel, AgreesWithTheLiteralAlgorithmUnderCollisions) {
    struct Case {
        const char* name;
        int contexts;
        int64_t bytes;
        uint32_t value_range;  // context values are drawn from this many
        int run_percent;       // share of bytes that repeat the previous one
    };
    const Case cases[] = {
        {"smallest table, many contexts", 14, 16384, 4000, 20},
        {"few values, long runs", 6, 16384, 40, 70},
        {"larger table, text-like", 9, 65536, 1 << 20, 5},
        {"runs long enough to saturate the run counts", 4, 16384, 8, 99},
    };
    const std::vector<uint8_t> text = testing::read_corpus_file("text/calgary/paper1", 0, 12000);
    ASSERT_EQ(text.size(), 12000u);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestRun test_a(1, 1 << 16), test_b(1, 1 << 16);
        RunContext &run_a = test_a.run, &run_b = test_b.run;
        NeuralMixer mixer_a(run_a, 6 * c.contexts, 1, 1, 0), mixer_b(run_b, 6 * c.contexts, 1, 1, 0);
        ContextHashModel model(run_a, c.contexts, c.bytes);
        ReferenceContextHashModel reference(run_b, c.contexts, c.bytes);
        uint32_t seed = 12345;
        auto next_random = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };

        int last_byte = 0;
        size_t draws = 0;
        for (size_t n = 0; n < text.size(); ++n) {
            const uint8_t byte = next_random() % 100 < static_cast<uint32_t>(c.run_percent) ? static_cast<uint8_t>(last_byte)
                                                                                           : text[n];
            // Some bytes set fewer contexts than the model holds.
            const int set = next_random() % 8 == 0 ? static_cast<int>(next_random() % c.contexts) : c.contexts;
            for (int i = 0; i < set; ++i) {
                // Order-like values (the last bytes) mixed with small random ones.
                const uint32_t v = i % 3 == 0 ? next_random() % c.value_range
                                              : (static_cast<uint32_t>(last_byte) << 8 | static_cast<uint32_t>(i)) +
                                                    (n > 0 ? text[n - 1] : 0u) * 65536u * static_cast<uint32_t>(i & 1);
                model.set_context(v);
                reference.set_context(v);
            }
            for (int j = 0; j < 8; ++j) {
                CodingState& s = run_a.state;
                mixer_a.update();
                mixer_b.update();
                const int known_a = model.mix(mixer_a, s.partial_byte, s.bit_index, last_byte, s.bit);
                const int known_b = reference.mix(mixer_b, s.partial_byte, s.bit_index, last_byte, s.bit);
                ASSERT_EQ(known_a, known_b) << "byte " << n << " bit " << j;
                ASSERT_TRUE(same_inputs(mixer_a, mixer_b)) << "byte " << n << " bit " << j;
                predict_and_advance(mixer_a, mixer_b, run_a, run_b, (byte >> (7 - j)) & 1);
            }
            last_byte = byte;
        }
        ASSERT_EQ(std::memcmp(model.buckets(), reference.storage(), static_cast<size_t>(c.bytes)), 0);
        // Both generators have drawn equally often (and the runs did draw).
        EXPECT_EQ(run_a.random.draw(), run_b.random.draw());
        const LaggedRandom fresh(run_a.ledger);
        for (int k = 0; k < 64; ++k) draws += run_a.random.word(k) != fresh.word(k);
        EXPECT_GT(draws, 0u);
    }
}

// One object holding several tables mixes like one model per table called
// in table order: the inputs follow table after table, each table keys its
// contexts by their order within it however the calls interleave, the count
// is the sum, and every table's buckets end as its own model's would.
TEST(ContextHashModel, TablesMixLikeSeparateModelsInOrder) {
    const ContextHashModel::Table tables[] = {{5, 16384}, {3, 16384}, {4, 32768}};
    constexpr int kTables = 3;
    testing::TestRun test_a(1, 1 << 16), test_b(1, 1 << 16);
    RunContext &run_a = test_a.run, &run_b = test_b.run;
    NeuralMixer mixer_a(run_a, 72, 1, 1, 0), mixer_b(run_b, 72, 1, 1, 0);
    ContextHashModel model(run_a, {tables[0], tables[1], tables[2]});
    std::vector<std::unique_ptr<ReferenceContextHashModel>> references;
    for (const auto& t : tables) references.push_back(std::make_unique<ReferenceContextHashModel>(run_b, t.contexts, t.bytes));
    const std::vector<uint8_t> text = testing::read_corpus_file("text/calgary/progc", 0, 6000);
    ASSERT_EQ(text.size(), 6000u);

    uint32_t seed = 99;
    auto next_random = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    int last_byte = 0;
    for (size_t n = 0; n < text.size(); ++n) {
        // Table 2 first, then the others interleaved; some bytes set fewer.
        int set[kTables];
        for (int t = 0; t < kTables; ++t)
            set[t] = next_random() % 6 == 0 ? static_cast<int>(next_random() % tables[t].contexts) : tables[t].contexts;
        int given[kTables] = {};
        const int order[] = {2, 0, 1, 0, 2, 1, 0, 2, 0, 1, 2, 0};
        for (int round = 0; round < 4; ++round)
            for (int t : order) {
                if (given[t] == set[t]) continue;
                const uint32_t v = (static_cast<uint32_t>(last_byte) << 8) + static_cast<uint32_t>(t * 16 + given[t]) +
                                   (given[t] % 2 ? next_random() % 300 : 0);
                model.set_context(t, v);
                references[static_cast<size_t>(t)]->set_context(v);
                ++given[t];
            }
        for (int j = 0; j < 8; ++j) {
            CodingState& s = run_a.state;
            mixer_a.update();
            mixer_b.update();
            const int known = model.mix(mixer_a, s.partial_byte, s.bit_index, last_byte, s.bit);
            int expected_known = 0;
            for (auto& r : references) expected_known += r->mix(mixer_b, s.partial_byte, s.bit_index, last_byte, s.bit);
            ASSERT_EQ(known, expected_known) << "byte " << n << " bit " << j;
            ASSERT_TRUE(same_inputs(mixer_a, mixer_b)) << "byte " << n << " bit " << j;
            predict_and_advance(mixer_a, mixer_b, run_a, run_b, (text[n] >> (7 - j)) & 1);
        }
        last_byte = text[n];
    }
    for (int t = 0; t < kTables; ++t)
        EXPECT_EQ(std::memcmp(model.buckets(t), references[static_cast<size_t>(t)]->storage(),
                              static_cast<size_t>(tables[t].bytes)),
                  0)
            << "table " << t;
    EXPECT_EQ(run_a.random.draw(), run_b.random.draw());
}

}  // namespace
}  // namespace vorlix
