// SPDX-License-Identifier: MIT
// The match model: a repeat is found from the hash of the last few bytes,
// measured backwards, extended byte by byte, and predicted with the sign of
// the byte that followed; candidates beyond the history are rejected.
#include "model/match_model.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/model_harness.hpp"

namespace vorlix {
namespace {

struct Observation {
    int returned = 0;   // length returned at the first bit of the byte
    bool agreed = true; // inputs 1 and 2 carried the sign of every coded bit
    bool silent = true; // inputs 1 and 2 were 0 on every bit
};

// Codes `data` bit by bit through a match model and records, per byte, what
// it returned and how its first two inputs related to the bits coded next.
std::vector<Observation> run_match_model(const std::vector<uint8_t>& data, int level, int64_t history_bytes) {
    testing::TestRun t(level, history_bytes);
    NeuralMixer mixer(t.run, 8, 1, 1, 0);
    MatchModel model(t.run);
    std::vector<Observation> seen(data.size());
    int16_t input1 = 0, input2 = 0;
    bool first = true;
    for (size_t i = 0; i < data.size(); ++i) {
        for (int k = 7; k >= 0; --k) {
            const int bit = (data[i] >> k) & 1;
            // The inputs of the previous call predicted this bit of byte i.
            if (!first) {
                Observation& o = seen[i];
                if (input1 != 0 || input2 != 0) o.silent = false;
                const int sign = bit ? 1 : -1;
                if ((input1 != 0 && (input1 > 0 ? 1 : -1) != sign) || (input2 != 0 && (input2 > 0 ? 1 : -1) != sign))
                    o.agreed = false;
            }
            testing::advance_coding_state(t.run, bit);
            mixer.update();
            const int returned = model.predict(mixer);
            if (t.run.state.bit_index == 0 && i + 1 < data.size()) seen[i + 1].returned = returned;
            input1 = mixer.inputs()[0];
            input2 = mixer.inputs()[1];
            first = false;
        }
    }
    return seen;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(1 + gen() % 255);  // no zero bytes: the history's initial value
    return v;
}

TEST(MatchModel, RepeatIsFoundOnceTheHashedContextRecursAndGrowsByOnePerByte) {
    // At level 1 the table index depends on the last 6 bytes.
    const std::vector<uint8_t> block = random_bytes(1000, 7);
    std::vector<uint8_t> data = block;
    data.insert(data.end(), block.begin(), block.end());
    const auto seen = run_match_model(data, 1, 0);

    // Nothing repeats in the first copy.
    for (size_t i = 1; i < 1000; ++i) {
        EXPECT_EQ(seen[i].returned, 0) << "byte " << i;
        EXPECT_TRUE(seen[i].silent) << "byte " << i;
    }
    // In the second copy, from offset 6 on, the match points at the same
    // offset of the first copy and reaches back over the j bytes before it.
    for (size_t j = 6; j < 1000; ++j) {
        ASSERT_EQ(seen[1000 + j].returned, static_cast<int>(j)) << "offset " << j;
        EXPECT_FALSE(seen[1000 + j].silent) << "offset " << j;
        EXPECT_TRUE(seen[1000 + j].agreed) << "offset " << j;
    }
}

TEST(MatchModel, WrongPredictionSilencesTheInputsForTheRestOfTheByte) {
    std::vector<uint8_t> block = random_bytes(300, 11);
    std::vector<uint8_t> data = block;
    std::vector<uint8_t> copy = block;
    copy[200] = static_cast<uint8_t>(block[200] ^ 0x01);  // differs only in its last bit
    data.insert(data.end(), copy.begin(), copy.end());
    const auto seen = run_match_model(data, 1, 0);

    // The byte that differs: predicted right for seven bits, wrong at the last.
    EXPECT_FALSE(seen[300 + 200].agreed);
    // At the next boundary the match is first extended, so that byte still
    // returns the extended length, but the per-bit check finds the wrong byte
    // and silences the inputs.
    EXPECT_EQ(seen[300 + 201].returned, 201);
    EXPECT_TRUE(seen[300 + 201].silent);
    // A fresh candidate is sought next; its hash covers the changed byte,
    // which has never occurred before.
    EXPECT_EQ(seen[300 + 202].returned, 0);
    EXPECT_TRUE(seen[300 + 202].silent);
    // Six bytes later the hashed context lies past the change and the match resumes,
    // reaching back only to the changed byte.
    EXPECT_EQ(seen[300 + 207].returned, 6);
}

TEST(MatchModel, CandidatesOlderThanTheHistoryAreRejected) {
    const std::vector<uint8_t> block = random_bytes(600, 3);
    const std::vector<uint8_t> filler = random_bytes(600, 4);
    std::vector<uint8_t> data = block;
    data.insert(data.end(), filler.begin(), filler.end());
    data.insert(data.end(), block.begin(), block.end());

    struct Case {
        int64_t history_bytes;
        bool found;
    };
    // The second copy lies 1200 bytes after the first.
    for (const Case c : {Case{1024, false}, Case{2048, true}}) {
        const auto seen = run_match_model(data, 1, c.history_bytes);
        // A chance hash collision may still give a match of a byte or two;
        // the repeat itself reaches back j bytes.
        int repeats = 0;
        for (size_t j = 6; j < 600; ++j) repeats += seen[1200 + j].returned == static_cast<int>(j);
        EXPECT_EQ(repeats, c.found ? 594 : 0) << "history " << c.history_bytes;
    }
}

}  // namespace
}  // namespace vorlix
