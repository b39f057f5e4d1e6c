// SPDX-License-Identifier: MIT
// The bit predictor advances the coding state and the history before the
// models predict, and keeps everything a run learns inside that run's
// objects: two runs in one process, interleaved bit by bit, must give the
// same probabilities as one run alone.
#include "model/bit_predictor.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/model_harness.hpp"

namespace vorlix {
namespace {

TEST(BitPredictor, CompletedByteIsInTheHistoryBeforeTheNextBitIsPredicted) {
    testing::TestRun t(1);
    BitPredictor predictor(t.run);
    EXPECT_EQ(predictor.probability(), 2048);
    const uint8_t bytes[] = {'A', 'B'};
    for (uint8_t byte : bytes)
        for (int k = 7; k >= 0; --k) {
            t.run.state.bit = (byte >> k) & 1;
            predictor.update();
            EXPECT_GE(predictor.probability(), 0);
            EXPECT_LE(predictor.probability(), 4095);
        }
    EXPECT_EQ(t.run.state.position, 2u);
    EXPECT_EQ(t.run.state.last_four, 0x4142u);
    EXPECT_EQ(t.run.state.partial_byte, 1);
    EXPECT_EQ(t.run.state.bit_index, 0);
    EXPECT_EQ(t.run.history.at(0), 'A');
    EXPECT_EQ(t.run.history.at(1), 'B');
}

// A model that kept state in a global or a function-local static would be
// shared by the two interleaved runs and make them drift apart.
TEST(BitPredictor, RunsKeepTheirStateApart) {
    std::vector<uint8_t> data = testing::read_corpus_file("text/calgary/paper4", 0, 1500);
    const std::vector<uint8_t> exe = testing::read_corpus_file("exe/ls.elf", 0, 1500);
    // An executable block header so that every model of level 5 runs.
    const uint8_t header[] = {2, 0, 0, 0x05, 0xD4};
    data.insert(data.end(), header, header + 5);
    data.insert(data.end(), exe.begin(), exe.end());

    auto probabilities = [&](bool interleaved) {
        testing::TestRun a(5), b(5);
        BitPredictor pa(a.run), pb(b.run);
        std::vector<int> out;
        auto feed = [](testing::TestRun& t, BitPredictor& p, int bit) {
            t.run.state.bit = bit;
            p.update();
        };
        for (uint8_t byte : data)
            for (int k = 7; k >= 0; --k) {
                feed(a, pa, (byte >> k) & 1);
                out.push_back(pa.probability());
                if (interleaved) feed(b, pb, ((byte >> k) & 1) ^ 1);
            }
        return out;
    };
    EXPECT_EQ(probabilities(true), probabilities(false));
}

}  // namespace
}  // namespace vorlix
