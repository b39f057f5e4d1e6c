// SPDX-License-Identifier: MIT
#include "model/primitives/bit_history.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace vorlix {
namespace {

TEST(BitHistory, ExampleTransitionsAndCounts) {
    struct Case {
        int state, bit, next;
    };
    const Case cases[] = {
        {0, 0, 1},     {0, 1, 2},     {249, 0, 249}, {252, 1, 252}, {246, 1, 69}, {247, 0, 80},
        {41, 1, 43},   {199, 1, 203}, {200, 1, 204}, {253, 0, 0},   {253, 1, 0},  {254, 0, 0},
        {254, 1, 0},   {255, 0, 0},   {255, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(next_state(c.state, c.bit), c.next) << c.state << " on " << c.bit;

    struct Counts {
        int state, zeros, ones;
    };
    const Counts counts[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {30, 0, 4}, {41, 6, 0},  {43, 5, 1},  {205, 30, 0},
                             {252, 0, 41}, {253, 0, 0}, {254, 0, 0}, {255, 0, 0}};
    for (const Counts& c : counts) {
        EXPECT_EQ(zeros(c.state), c.zeros) << c.state;
        EXPECT_EQ(ones(c.state), c.ones) << c.state;
    }
}

// Structural facts of the used rows, each of which a mistyped cell breaks.
TEST(BitHistory, TableHasItsStatedStructure) {
    // States 0..30 are the exact sequences of up to four bits; 0..14 extend
    // into the sequence one bit longer.
    for (int s = 0; s <= 30; ++s) {
        const int length = s == 0 ? 0 : (s + 1 >= 16 ? 4 : s + 1 >= 8 ? 3 : s + 1 >= 4 ? 2 : 1);
        EXPECT_EQ(zeros(s) + ones(s), length) << s;
        if (s <= 14) {
            EXPECT_EQ(zeros(next_state(s, 0)), zeros(s) + 1) << s;
            EXPECT_EQ(ones(next_state(s, 0)), ones(s)) << s;
            EXPECT_EQ(zeros(next_state(s, 1)), zeros(s)) << s;
            EXPECT_EQ(ones(next_state(s, 1)), ones(s) + 1) << s;
        }
    }
    std::map<int, std::set<int>> entered_by;
    for (int s = 0; s <= 252; ++s) {
        if (s >= 31) {
            EXPECT_GE(zeros(s) + ones(s), 5) << s;
            EXPECT_LE(zeros(s), 41) << s;
            EXPECT_LE(ones(s), 41) << s;
        }
        for (int bit = 0; bit < 2; ++bit) {
            const int n = next_state(s, bit);
            EXPECT_GE(n, 1) << s;
            EXPECT_LE(n, 252) << s;
            entered_by[n].insert(bit);
            // A bit is always counted in the new state, its count grows by
            // at most one, and the other count never grows.
            EXPECT_GE(bit ? ones(n) : zeros(n), 1) << s << " on " << bit;
            EXPECT_LE(bit ? ones(n) : zeros(n), (bit ? ones(s) : zeros(s)) + 1) << s << " on " << bit;
            EXPECT_LE(bit ? zeros(n) : ones(n), bit ? zeros(s) : ones(s)) << s << " on " << bit;
        }
    }
    // A pair of counts stands for one state or for two neighbouring twins
    // with identical rows: the lower entered only by a 0, the higher only by a 1.
    std::map<std::pair<int, int>, std::vector<int>> states_of_counts;
    for (int s = 31; s <= 252; ++s) states_of_counts[{zeros(s), ones(s)}].push_back(s);
    for (const auto& [counts, states] : states_of_counts) {
        ASSERT_LE(states.size(), 2u) << counts.first << ", " << counts.second;
        if (states.size() < 2) continue;
        const int a = states[0];
        const int b = states[1];
        EXPECT_EQ(b, a + 1) << a;
        EXPECT_EQ(next_state(a, 0), next_state(b, 0)) << a << " twin of " << b;
        EXPECT_EQ(next_state(a, 1), next_state(b, 1)) << a << " twin of " << b;
        EXPECT_EQ(entered_by[a].count(1), 0u) << a << " twin of " << b;
        EXPECT_EQ(entered_by[b].count(0), 0u) << b << " twin of " << a;
    }
    // From 204 on: groups of four shapes (0, k), (k + 1, 0), (k, 1), (1, k).
    for (int s = 204; s <= 252; ++s) {
        const int k = 29 + (s - 204) / 4;
        const int shape[4][2] = {{0, k}, {k + 1, 0}, {k, 1}, {1, k}};
        EXPECT_EQ(zeros(s), shape[s % 4][0]) << s;
        EXPECT_EQ(ones(s), shape[s % 4][1]) << s;
    }
    for (int s = 253; s <= 255; ++s) {
        const BitHistoryRow& r = kBitHistoryTable[s];
        EXPECT_EQ(r.next0 | r.next1 | r.zeros | r.ones, 0) << s;
    }
}

// A new state below 204 is taken as it is and leaves the generator alone.
TEST(AdvanceState, BelowTwoHundredFourNeverDraws) {
    MemoryLedger ledger;
    LaggedRandom random(ledger);
    LaggedRandom oracle(ledger);
    for (int s = 0; s <= 255; ++s) {
        for (int bit = 0; bit < 2; ++bit) {
            if (next_state(s, bit) >= 204) continue;
            EXPECT_EQ(advance_state(s, bit, random), next_state(s, bit)) << s << " on " << bit;
        }
    }
    EXPECT_EQ(advance_state(199, 1, random), 203);
    EXPECT_EQ(random.draw(), oracle.draw());
}

// From 204 on, one draw per step decides: the new state is kept only when
// the low 32 - k bits of the draw are all zero, else it steps back by 4.
TEST(AdvanceState, StepsBackUnlessTheLowBitsOfTheDrawAreZero) {
    // (state, bit) reaching a new state in each band of k.
    struct Case {
        int state, bit, next, k;
    };
    const Case cases[] = {
        {200, 1, 204, 31}, {201, 0, 205, 30}, {208, 1, 212, 30}, {209, 0, 213, 29}, {216, 1, 220, 29},
        {217, 0, 221, 28}, {225, 0, 229, 27}, {233, 0, 237, 26}, {241, 0, 245, 25}, {252, 1, 252, 25},
        {249, 0, 249, 25},
    };
    MemoryLedger ledger;
    LaggedRandom random(ledger);
    LaggedRandom oracle(ledger);
    for (const Case& c : cases) {
        ASSERT_EQ(next_state(c.state, c.bit), c.next);
        const uint32_t keep_mask = 0xFFFFFFFFu >> c.k;  // the low 32 - k bits
        int kept = 0;
        const int trials = 4000;
        for (int t = 0; t < trials; ++t) {
            const uint32_t r = oracle.draw();
            const int expected = (r & keep_mask) == 0 ? c.next : c.next - 4;
            ASSERT_EQ(advance_state(c.state, c.bit, random), expected) << c.state << " on " << c.bit << ", trial " << t;
            kept += expected == c.next;
        }
        // Both outcomes occur at about the stated rate of 2^-(32 - k).
        const double expected_keeps = trials / static_cast<double>(keep_mask + 1.0);
        EXPECT_GT(kept, expected_keeps / 3) << c.state;
        EXPECT_LT(kept, expected_keeps * 3) << c.state;
    }
}

TEST(AdvanceState, TwoHundredFourIsDecidedByTheLowestBitOfTheDraw) {
    MemoryLedger ledger;
    LaggedRandom random(ledger);
    LaggedRandom oracle(ledger);
    for (int t = 0; t < 64; ++t) {
        const uint32_t r = oracle.draw();
        EXPECT_EQ(advance_state(200, 1, random), (r & 1) ? 200 : 204) << t;
    }
}

}  // namespace
}  // namespace vorlix
