// SPDX-License-Identifier: MIT
#include "model/primitives/bit_history_bucket.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace vorlix {
namespace {

std::vector<uint8_t> bytes_of(const BitHistoryBucket& b) { return std::vector<uint8_t>(b.bytes, b.bytes + 64); }

// Checksums are stored low byte first, whatever the processor's byte order.
void put_le16(uint8_t* at, uint16_t c) {
    at[0] = static_cast<uint8_t>(c & 0xFF);
    at[1] = static_cast<uint8_t>(c >> 8);
}
void set_checksum(BitHistoryBucket& b, int i, uint16_t c) { put_le16(b.bytes + 2 * i, c); }

// Slot i holds checksum 0x100 + i, the given priority and marker bytes.
BitHistoryBucket filled_bucket(const uint8_t (&priority)[7], uint8_t recency) {
    BitHistoryBucket b{};
    for (int i = 0; i < 7; ++i) {
        set_checksum(b, i, static_cast<uint16_t>(0x100 + i));
        uint8_t* s = b.slot(i);
        s[0] = priority[i];
        for (int k = 1; k < 7; ++k) s[k] = static_cast<uint8_t>(i * 16 + k);
    }
    b.bytes[14] = recency;
    return b;
}

TEST(BitHistoryBucket, LayoutIsOneAlignedBlockWithSlotsFromByte15) {
    static_assert(sizeof(BitHistoryBucket) == 64 && alignof(BitHistoryBucket) == 64);
    BitHistoryBucket b{};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(b.slot(i), b.bytes + 15 + 7 * i);
}

TEST(BitHistoryBucket, ZeroBucketFindsChecksumZeroInSlotZeroWithoutChange) {
    BitHistoryBucket b{};
    EXPECT_EQ(b.find(0), b.bytes + 15);
    EXPECT_EQ(bytes_of(b), std::vector<uint8_t>(64, 0));
}

struct HitCase {
    const char* name;
    uint8_t recency;
    int duplicate_of;  // slot that also holds `wanted`'s checksum, or -1
    int wanted;
    int expected_slot;
    uint8_t expected_recency;
};

TEST(BitHistoryBucket, HitReturnsSlotAndRecordsRecency) {
    const HitCase cases[] = {
        {"most recent slot, unchanged", 0x21, -1, 1, 1, 0x21},
        {"other slot becomes most recent", 0x21, -1, 4, 4, 0x14},
        {"after a miss", 0xF3, -1, 0, 0, 0x30},
        // The most recent slot is tried first, then the lowest index.
        {"duplicate, most recent wins", 0x05, 2, 5, 5, 0x05},
        {"duplicate, lowest index wins", 0x06, 2, 5, 2, 0x62},
    };
    const uint8_t priority[7] = {3, 3, 3, 3, 3, 3, 3};
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.name);
        BitHistoryBucket b = filled_bucket(priority, c.recency);
        if (c.duplicate_of >= 0) set_checksum(b, c.duplicate_of, static_cast<uint16_t>(0x100 + c.wanted));
        std::vector<uint8_t> expected = bytes_of(b);
        expected[14] = c.expected_recency;
        EXPECT_EQ(b.find(static_cast<uint16_t>(0x100 + c.wanted)), b.slot(c.expected_slot));
        EXPECT_EQ(bytes_of(b), expected);
    }
}

struct MissCase {
    const char* name;
    uint8_t priority[7];
    uint8_t recency;
    int victim;
};

TEST(BitHistoryBucket, MissReplacesLeastExperiencedSlotOutsideTheTwoMostRecent) {
    const MissCase cases[] = {
        {"least priority", {5, 3, 7, 3, 9, 8, 6}, 0x10, 3},
        {"least priority is protected", {5, 3, 7, 3, 9, 8, 6}, 0x31, 0},
        {"only the newest protected after a miss", {5, 3, 7, 3, 9, 8, 6}, 0xF3, 1},
        {"full priorities, first eligible", {255, 255, 255, 255, 255, 255, 255}, 0x65, 0},
        {"full priorities, skipping the two recent", {255, 255, 255, 255, 255, 255, 255}, 0x01, 2},
        {"protected slots hold the least", {0, 0, 4, 4, 2, 4, 2}, 0x10, 4},
        {"zero recency protects slot 0 only", {1, 1, 1, 1, 1, 1, 1}, 0x00, 1},
    };
    const uint16_t wanted = 0xBEEF;
    for (const MissCase& c : cases) {
        SCOPED_TRACE(c.name);
        BitHistoryBucket b = filled_bucket(c.priority, c.recency);
        std::vector<uint8_t> expected = bytes_of(b);
        put_le16(expected.data() + 2 * c.victim, wanted);
        expected[14] = static_cast<uint8_t>(0xF0 | c.victim);
        std::memset(expected.data() + 15 + 7 * c.victim, 0, 7);
        EXPECT_EQ(b.find(wanted), b.slot(c.victim));
        EXPECT_EQ(bytes_of(b), expected);
    }
}

TEST(BitHistoryBucket, SecondMissNoLongerProtectsTheSlotRecentBeforeTheFirst) {
    // Slots 0 and 1 are the two most recent and the least experienced.
    BitHistoryBucket b = filled_bucket({0, 0, 5, 5, 5, 5, 5}, 0x10);
    uint8_t* first = b.find(0x0A0A);
    EXPECT_EQ(first, b.slot(2));
    EXPECT_EQ(b.bytes[14], 0xF2);
    first[0] = 5;
    // Slots 0 and 1 were protected before the first miss; now only slot 2
    // is, and slot 0 (lowest index of the least priority) goes.
    EXPECT_EQ(b.find(0x0B0B), b.slot(0));
    EXPECT_EQ(b.bytes[14], 0xF0);
    EXPECT_EQ(b.checksum(2), 0x0A0A);
    EXPECT_EQ(b.checksum(0), 0x0B0B);
    // The new slot and the one found before are the two most recent again.
    EXPECT_EQ(b.find(0x0A0A), b.slot(2));
    EXPECT_EQ(b.bytes[14], 0x02);
    EXPECT_EQ(b.find(0x0C0C), b.slot(1));
}

// The search that compares all checksums at once (where the build has one)
// against the slot-by-slot definition: checksums drawn from a few values so
// that duplicates are common, and the wanted value also placed in bytes 14
// and 15 (the recency byte and slot 0's priority), which are no checksum.
TEST(BitHistoryBucket, SearchOfAllChecksumsAtOnceFindsTheLowestSlotLikeTheDefinition) {
    std::mt19937 random(99);
    const uint16_t values[] = {0x0000, 0x00FF, 0xFF00, 0x1234, 0x3412, 0xFFFF};
    int hits = 0;
    for (int round = 0; round < 4000; ++round) {
        BitHistoryBucket b{};
        for (int i = 0; i < 64; ++i) b.bytes[i] = static_cast<uint8_t>(random());
        for (int i = 0; i < 7; ++i)
            if (random() % 2) set_checksum(b, i, values[random() % std::size(values)]);
        const uint16_t wanted = values[random() % std::size(values)];
        if (round % 3 == 0) put_le16(b.bytes + 14, wanted);
        const int expected = b.lowest_slot_holding_scalar(wanted);
        hits += expected >= 0;
        ASSERT_EQ(b.lowest_slot_holding(wanted), expected) << "round " << round << ", checksum " << wanted;
    }
    EXPECT_GT(hits, 1000);
    EXPECT_LT(hits, 3900);
}

TEST(BitHistoryBucket, ScalarSearchTakesTheLowestOfTheSevenChecksums) {
    BitHistoryBucket b{};
    for (int i = 0; i < 7; ++i) set_checksum(b, i, static_cast<uint16_t>(0x100 + i % 4));
    put_le16(b.bytes + 14, 0x0777);
    EXPECT_EQ(b.lowest_slot_holding_scalar(0x0102), 2);
    EXPECT_EQ(b.lowest_slot_holding_scalar(0x0103), 3);
    EXPECT_EQ(b.lowest_slot_holding_scalar(0x0201), -1) << "the bytes in the other order";
    EXPECT_EQ(b.lowest_slot_holding_scalar(0x0777), -1) << "bytes 14 and 15 are no checksum";
}

}  // namespace
}  // namespace vorlix
