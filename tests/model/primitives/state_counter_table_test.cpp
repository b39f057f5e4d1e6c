// SPDX-License-Identifier: MIT
#include "model/primitives/state_counter_table.hpp"

#include <gtest/gtest.h>

#include "core/run_context.hpp"
#include "model/primitives/neural_mixer.hpp"

namespace vorlix {
namespace {

// A mixer large enough for every input a test adds; the tests read the added
// inputs back and never predict.
constexpr int kInputs = 64;

TEST(StateCounterTable, StartsFromTheStateCountsAndCharges512Bytes) {
    RunContext run;
    const int64_t before = run.ledger.in_use();
    StateCounterTable table(run);
    EXPECT_EQ(run.ledger.in_use() - before, 512);
    struct Case {
        int state, counter;
    };
    const Case cases[] = {{0, 32768},   {1, 992},     {2, 64543},   {4, 32768}, {7, 337},   {30, 65281},
                          {205, 34},    {252, 65511}, {253, 32768}, {254, 32768}, {255, 32768}};
    for (const Case& c : cases) EXPECT_EQ(table.counter(c.state), c.counter) << c.state;
}

// Every call first teaches the current bit to the counter the previous call
// read; a fresh table's first call teaches counter 0.
TEST(StateCounterTable, FeedLearnsTheBitIntoThePreviousStateThenReads) {
    RunContext run;
    NeuralMixer mixer(run, kInputs, 1, 1, 0);
    StateCounterTable table(run);

    run.state.bit = 1;
    table.feed(mixer, 4);  // counter 0: 32768 + ((65536 - 32768 + 128) >> 8)
    EXPECT_EQ(table.counter(0), 32896);
    EXPECT_EQ(table.counter(4), 32768);
    EXPECT_EQ(mixer.inputs()[0], 1);  // logit(2048)

    run.state.bit = 0;
    table.feed(mixer, 30);  // counter 4: 32768 + ((0 - 32768 + 128) >> 8), floored
    EXPECT_EQ(table.counter(4), 32640);
    EXPECT_EQ(table.counter(30), 65281);
    EXPECT_EQ(mixer.inputs()[1], logit(65281 >> 4));

    run.state.bit = 1;
    table.feed(mixer, 30);  // counter 30 learns the 1, and the updated counter is read
    EXPECT_EQ(table.counter(30), 65281 + ((65536 - 65281 + 128) >> 8));
    EXPECT_EQ(mixer.inputs()[2], logit(table.counter(30) >> 4));
    EXPECT_EQ(mixer.added_count(), 3);
}

// Fed one bit for ever, a counter stops where the rounding no longer moves
// it: 128 for zeros and 65409 for ones, from either side of one half.
TEST(StateCounterTable, SettlesAt128And65409) {
    struct Case {
        int bit, state, settled;
    };
    const Case cases[] = {{0, 0, 128}, {0, 2, 128}, {1, 0, 65409}, {1, 1, 65409}};
    for (const Case& c : cases) {
        RunContext run;
        NeuralMixer mixer(run, kInputs, 1, 1, 0);
        StateCounterTable table(run);
        run.state.bit = c.bit;
        for (int i = 0; i < 4000; ++i) {
            mixer.update();
            table.feed(mixer, c.state);
        }
        EXPECT_EQ(table.counter(c.state), c.settled) << "state " << c.state << ", bit " << c.bit;
        table.feed(mixer, c.state);
        EXPECT_EQ(table.counter(c.state), c.settled) << "state " << c.state << ", bit " << c.bit;
    }
}

// The same state twice in a row: the second call learns into the very
// counter it then reads, and must read the learned value.
TEST(StateCounterTable, FeedHistoryReadsTheCounterItHasJustLearned) {
    RunContext run;
    NeuralMixer mixer(run, kInputs, 1, 1, 0);
    StateCounterTable table(run);
    run.state.bit = 0;
    table.feed_history(mixer, 2);
    mixer.update();
    table.feed_history(mixer, 2);  // 64543 + ((0 - 64543 + 128) >> 8), floored
    ASSERT_EQ(table.counter(2), 64543 - 252);
    const int p = (64543 - 252) >> 4;
    EXPECT_EQ(mixer.inputs()[0], logit(p) >> 2);
    EXPECT_EQ(mixer.inputs()[1], 2 * (p >> 4) - 255);
}

struct HistoryInputs {
    int in[5];
};

HistoryInputs read_history_inputs(const NeuralMixer& mixer, int first) {
    HistoryInputs h{};
    for (int i = 0; i < 5; ++i) h.in[i] = mixer.inputs()[first + i];
    return h;
}

// Drives one state's counter to where a run of `bit` settles it and returns
// the five inputs of the next call.
HistoryInputs settled_history_inputs(int state, int bit, int* returned, int* settled_counter) {
    RunContext run;
    NeuralMixer mixer(run, kInputs, 1, 1, 0);
    StateCounterTable table(run);
    run.state.bit = bit;
    for (int i = 0; i < 4000; ++i) {
        mixer.update();
        table.feed_history(mixer, state);
    }
    mixer.update();
    *returned = table.feed_history(mixer, state);
    *settled_counter = table.counter(state);
    EXPECT_EQ(mixer.added_count(), 5);
    return read_history_inputs(mixer, 0);
}

TEST(StateCounterTable, FeedHistoryInputsForTheEmptyState) {
    // Empty history: no single kind of bit, so input 3 is 0 and inputs 4
    // and 5 repeat input 2.
    int returned = -1;
    int counter = 0;
    const HistoryInputs h = settled_history_inputs(0, 1, &returned, &counter);
    ASSERT_EQ(counter, 65409);
    const int p = 65409 >> 4;
    const int st = logit(p);
    const int q = p >> 4;
    const int expected[5] = {st >> 2, 2 * q - 255, 0, 2 * q - 255, 2 * q - 255};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(h.in[i], expected[i]) << "input " << i + 1;
    EXPECT_EQ(returned, 0);
}

TEST(StateCounterTable, FeedHistoryInputsForAHistoryOfOnlyOnes) {
    // State 30 (four ones) whose counter has been taught zeros down to 128:
    // input 3 repeats the (negative) stretched probability, 4 is q, 5 is q - 255.
    int returned = -1;
    int counter = 0;
    const HistoryInputs h = settled_history_inputs(30, 0, &returned, &counter);
    ASSERT_EQ(counter, 128);
    const int st = logit(8);
    ASSERT_LT(st >> 2, 0);
    const int expected[5] = {st >> 2, -255, st >> 2, 0, -255};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(h.in[i], expected[i]) << "input " << i + 1;
    EXPECT_EQ(returned, 1);
}

TEST(StateCounterTable, FeedHistoryInputsForAHistoryOfOnlyZerosAndForAMixedOne) {
    RunContext run;
    NeuralMixer mixer(run, kInputs, 1, 1, 0);
    StateCounterTable table(run);
    run.state.bit = 0;
    // State 7 (three zeros, counter 337): p = 21, q = 1; the first call
    // learns into counter 0, not 7.
    EXPECT_EQ(table.feed_history(mixer, 7), 1);
    const int st7 = logit(21);
    const int expected7[5] = {st7 >> 2, 2 * 1 - 255, -(st7 >> 2), 1 - 255, 1};
    HistoryInputs h = read_history_inputs(mixer, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(h.in[i], expected7[i]) << "state 7, input " << i + 1;

    // State 2 (one 1, counter 64543): p = 4033, q = 252. Then state 4 (one
    // of each, 32768): both counts non-zero, so inputs 3..5 are 0.
    mixer.update();
    table.feed_history(mixer, 2);
    const int st2 = logit(4033);
    const int expected2[5] = {st2 >> 2, 2 * 252 - 255, st2 >> 2, 252, 252 - 255};
    h = read_history_inputs(mixer, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(h.in[i], expected2[i]) << "state 2, input " << i + 1;

    mixer.update();
    table.feed_history(mixer, 4);
    const int expected4[5] = {logit(2048) >> 2, 2 * 128 - 255, 0, 0, 0};
    h = read_history_inputs(mixer, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(h.in[i], expected4[i]) << "state 4, input " << i + 1;
}

}  // namespace
}  // namespace vorlix
