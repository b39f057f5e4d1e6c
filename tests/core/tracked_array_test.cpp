#include "core/tracked_array.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/text_buffer.hpp"

namespace vorlix {
namespace {

TEST(TrackedArray, EmptyArrayHoldsNothingAndChargesNothing) {
    MemoryLedger ledger;
    {
        TrackedArray<uint32_t> a(ledger, 0);
        EXPECT_EQ(a.data(), nullptr);
        EXPECT_EQ(a.size(), 0);
        EXPECT_EQ(a.capacity(), 0);
        EXPECT_EQ(ledger.in_use(), 0);
    }
    EXPECT_EQ(ledger.peak(), 0);
}

TEST(TrackedArray, ChargesElementsPlusAlignmentAndAlignsData) {
    MemoryLedger ledger;
    {
        TrackedArray<uint8_t, 64> bytes(ledger, 100);
        EXPECT_EQ(ledger.in_use(), 164);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes.data()) % 64, 0u);
        TrackedArray<int16_t, 16> words(ledger, 10);
        EXPECT_EQ(ledger.in_use(), 164 + 36);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(words.data()) % 16, 0u);
        for (int i = 0; i < 100; ++i) EXPECT_EQ(bytes[i], 0);
    }
    EXPECT_EQ(ledger.in_use(), 0);
    EXPECT_EQ(ledger.peak(), 200);
}

TEST(TrackedArray, ShrinkKeepsElementsAndGrowthCopiesOnlyTheSize) {
    MemoryLedger ledger;
    TrackedArray<int32_t> a(ledger, 4);
    for (int i = 0; i < 4; ++i) a[i] = i + 1;
    a.resize(2);
    a.resize(4);
    EXPECT_EQ(a[3], 4);  // no reallocation within the capacity
    a.resize(2);
    a.resize(6);
    int32_t expected[] = {1, 2, 0, 0, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i], expected[i]) << i;
    EXPECT_EQ(ledger.in_use(), 24);
    EXPECT_EQ(ledger.peak(), 16 + 24);
}

TEST(TextBuffer, AppendDoublesCapacity) {
    MemoryLedger ledger;
    TextBuffer t(ledger);
    EXPECT_EQ(t.size(), 1);
    EXPECT_STREQ(t.text(), "");
    t.append("");
    EXPECT_EQ(t.size(), 1);
    t.append("abc");
    EXPECT_EQ(t.size(), 4);
    EXPECT_EQ(t.capacity(), 4);
    EXPECT_STREQ(t.text(), "abc");
    t.append("de");
    EXPECT_STREQ(t.text(), "abcde");
    EXPECT_EQ(t.size(), 6);
    EXPECT_EQ(t.capacity(), 8);
}

TEST(TextBuffer, AssignOwnTextAfterCutShrinksSize) {
    MemoryLedger ledger;
    TextBuffer t(ledger, "dir/sub/name");
    t[7] = 0;
    t.assign(t.text());
    EXPECT_STREQ(t.text(), "dir/sub");
    EXPECT_EQ(t.size(), 8);
}

}  // namespace
}  // namespace vorlix
