// SPDX-License-Identifier: MIT
#include "core/lagged_random.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace vorlix {
namespace {

TEST(LaggedRandom, SeedsItsWordsAndChargesThem) {
    MemoryLedger ledger;
    LaggedRandom random(ledger);
    EXPECT_EQ(ledger.in_use(), 256);
    EXPECT_EQ(random.word(0), 123456789u);
    EXPECT_EQ(random.word(1), 987654321u);
    EXPECT_EQ(random.word(2), 2451732073u);
    EXPECT_EQ(random.word(63), 3913802403u);
}

TEST(LaggedRandom, FirstDraws) {
    MemoryLedger ledger;
    LaggedRandom random(ledger);
    const uint32_t expected[] = {2423102128u, 4176306563u, 2472776840u, 3455109155u, 2022270504u};
    for (uint32_t e : expected) EXPECT_EQ(random.draw(), e);
}

// Read as one sequence (seeded words 1..63, then word 0, then the draws), every
// draw is the XOR of the values 24 and 55 places before it; checked well past
// the first turn of the table, where each draw reads words earlier draws wrote.
TEST(LaggedRandom, EachDrawIsTheXorOfTheWordsTwentyFourAndFiftyFiveBack) {
    MemoryLedger ledger;
    LaggedRandom random(ledger);
    uint32_t sequence[64 + 300];
    for (int k = 0; k < 63; ++k) sequence[k] = random.word(k + 1);
    sequence[63] = random.word(0);
    for (int n = 64; n < 64 + 300; ++n) {
        sequence[n] = random.draw();
        const int counter = n - 63;
        EXPECT_EQ(random.word(counter & 63), sequence[n]);
        ASSERT_EQ(sequence[n], sequence[n - 24] ^ sequence[n - 55]) << "draw " << counter;
    }
}

}  // namespace
}  // namespace vorlix
