// SPDX-License-Identifier: MIT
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
    // The peak would still show a charge that had been taken and given back, so 0 means none was
    // made, not even for alignment.
    EXPECT_EQ(ledger.peak(), 0);
}

TEST(TrackedArray, ChargesElementsPlusAlignmentAndAlignsData) {
    MemoryLedger ledger;
    {
        TrackedArray<uint8_t, 64> bytes(ledger, 100);
        // 100 elements of one byte plus 64 for the alignment. The second array adds 10 * 2 + 16 =
        // 36, which gives the peak of 200 that remains after both are released.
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
    // Shrinking lowers only the size; the capacity stays 4 and the old values stay in the block,
    // so growing back to 4 finds them again.
    a.resize(2);
    a.resize(4);
    EXPECT_EQ(a[3], 4);  // no reallocation within the capacity
    a.resize(2);
    // Six elements exceed the capacity, so a new block is needed. Only the two elements within the
    // size are copied, and the former 3 and 4 come back as zeros.
    a.resize(6);
    int32_t expected[] = {1, 2, 0, 0, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i], expected[i]) << i;
    EXPECT_EQ(ledger.in_use(), 24);
    // The old block of 16 bytes and the new one of 24 are both charged while the elements are
    // copied.
    EXPECT_EQ(ledger.peak(), 16 + 24);
}

// Blocks of several MiB come from another allocator than small ones; the
// charge, the zero filling, the alignment and the copy on growth must not
// depend on which one served a block.
TEST(TrackedArray, LargeBlocksBehaveAsSmallOnes) {
    struct Case {
        int64_t first;
        int64_t grown;
    };
    // The last case grows by one byte, from just under 2 MiB to exactly 2 MiB.
    const Case cases[] = {
        {1000, int64_t{3} << 20},             // small block grows into a large one
        {int64_t{3} << 20, int64_t{5} << 20},  // large into larger
        {(int64_t{2} << 20) - 1, int64_t{2} << 20},
    };
    for (const Case& c : cases) {
        MemoryLedger ledger;
        {
            TrackedArray<uint8_t, 64> a(ledger, c.first);
            EXPECT_EQ(ledger.in_use(), c.first + 64);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data()) % 64, 0u);
            EXPECT_EQ(a[0], 0);
            EXPECT_EQ(a[static_cast<size_t>(c.first - 1)], 0);
            // The marks run from 1 to 251, never 0, so a lost byte cannot pass for a zero-filled
            // one. The step of 4093 touches every 4096-byte stretch without visiting each byte.
            for (int64_t i = 0; i < c.first; i += 4093) a[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 251 + 1);
            a[static_cast<size_t>(c.first - 1)] = 7;

            a.resize(c.grown);
            EXPECT_EQ(ledger.in_use(), c.grown + 64) << c.first;
            // Old and new block are charged together during the copy, each with its 64 bytes of
            // alignment.
            EXPECT_EQ(ledger.peak(), c.first + c.grown + 128) << c.first;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data()) % 64, 0u);
            // Stops before the last old element, which holds 7 instead of a mark.
            for (int64_t i = 0; i < c.first - 1; i += 4093)
                ASSERT_EQ(a[static_cast<size_t>(i)], i % 251 + 1) << c.first << " at " << i;
            EXPECT_EQ(a[static_cast<size_t>(c.first - 1)], 7);
            for (int64_t i = c.first; i < c.grown; i += 4093) ASSERT_EQ(a[static_cast<size_t>(i)], 0) << i;
            EXPECT_EQ(a[static_cast<size_t>(c.grown - 1)], 0);
        }
        EXPECT_EQ(ledger.in_use(), 0);
    }
}

TEST(TextBuffer, AppendDoublesCapacity) {
    MemoryLedger ledger;
    TextBuffer t(ledger);
    // The size includes the terminating NUL, so an empty text has size 1 and "abc" has size 4.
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
    // Six bytes do not fit in 4, and doubling gives 8.
    EXPECT_EQ(t.capacity(), 8);
}

TEST(TextBuffer, AssignOwnTextAfterCutShrinksSize) {
    MemoryLedger ledger;
    TextBuffer t(ledger, "dir/sub/name");
    // Index 7 is the second slash, so the text now ends after "dir/sub" while the size still
    // covers the whole name.
    t[7] = 0;
    // The source lies inside the buffer being assigned to, so assign() has to cope with overlap.
    // The new size is 7 characters plus the NUL.
    t.assign(t.text());
    EXPECT_STREQ(t.text(), "dir/sub");
    EXPECT_EQ(t.size(), 8);
}

}  // namespace
}  // namespace vorlix
