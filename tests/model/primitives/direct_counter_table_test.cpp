// SPDX-License-Identifier: MIT
#include "model/primitives/direct_counter_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/run_context.hpp"
#include "model/primitives/neural_mixer.hpp"

namespace vorlix {
namespace {

TEST(DirectCounterTable, HoldsHalfTheBytesInCountersAtOneHalf) {
    RunContext run;
    const int64_t before = run.ledger.in_use();
    DirectCounterTable table(run, 0x20000);
    EXPECT_EQ(run.ledger.in_use() - before, 0x20000);
    EXPECT_EQ(table.count(), 65536);
    for (int64_t i = 0; i < table.count(); ++i) ASSERT_EQ(table.counter(i), 32768) << i;
}

// base = (value * 256) modulo the counter count: the low bits of the value
// that fit select the block of 256 counters, the rest is dropped.
TEST(DirectCounterTable, SetBaseKeepsOnlyTheValueBitsThatFit) {
    struct Case {
        int64_t bytes;
        uint32_t value;
        uint32_t base;
    };
    const Case cases[] = {
        {0x20000, 0, 0},          {0x20000, 1, 0x100},        {0x20000, 255, 0xFF00},
        {0x20000, 256, 0},        {0x20000, 0x12345, 0x4500}, {0x20000, 0xFFFFFFFF, 0xFF00},
        {0x40000, 0x12345, 0x14500}, {0x40000, 0x80000000u, 0}, {512, 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        RunContext run;
        DirectCounterTable table(run, c.bytes);
        table.set_base(c.value);
        EXPECT_EQ(table.base(), c.base) << c.bytes << " bytes, value " << c.value;
    }
}

// feed teaches the bit current at the call to the counter the previous feed
// read (counter 0 first), then reads base + index.
TEST(DirectCounterTable, FeedLearnsIntoThePreviousCounterThenReadsBasePlusIndex) {
    RunContext run;
    NeuralMixer mixer(run, 64, 1, 1, 0);
    DirectCounterTable table(run, 0x20000);

    table.set_base(3);
    run.state.bit = 1;
    table.feed(mixer, 5);  // counter 0: 32768 + ((65536 - 32768 + 64) >> 7)
    EXPECT_EQ(table.counter(0), 33024);
    EXPECT_EQ(mixer.inputs()[0], 1);  // logit(2048)

    run.state.bit = 0;
    table.set_base(7);  // takes effect for this feed's read, not its learning
    table.feed(mixer, 1);
    EXPECT_EQ(table.counter(3 * 256 + 5), 32768 + ((0 - 32768 + 64) >> 7));
    EXPECT_EQ(table.counter(3 * 256 + 5), 32512);

    run.state.bit = 0;
    table.feed(mixer, 1);  // the counter just read learns, then is read again
    EXPECT_EQ(table.counter(7 * 256 + 1), 32512);
    EXPECT_EQ(mixer.inputs()[2], logit(32512 >> 4));
    EXPECT_EQ(mixer.added_count(), 3);
}

TEST(DirectCounterTable, SettlesAt64And65473) {
    struct Case {
        int bit, settled;
    };
    const Case cases[] = {{0, 64}, {1, 65473}};
    for (const Case& c : cases) {
        RunContext run;
        NeuralMixer mixer(run, 64, 1, 1, 0);
        DirectCounterTable table(run, 512);
        run.state.bit = c.bit;
        for (int i = 0; i < 3000; ++i) {
            mixer.update();
            table.feed(mixer, 9);
        }
        EXPECT_EQ(table.counter(9), c.settled) << "bit " << c.bit;
        mixer.update();
        table.feed(mixer, 9);
        EXPECT_EQ(table.counter(9), c.settled) << "bit " << c.bit;
        EXPECT_EQ(mixer.inputs()[0], logit(c.settled >> 4));
    }
}

}  // namespace
}  // namespace vorlix
