// SPDX-License-Identifier: MIT
#include "model/primitives/checksum_hash_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vorlix {
namespace {

constexpr int64_t kSlots = 64;  // 8 groups

// Checksums are stored low byte first, whatever the processor's byte order.
void put_le16(uint8_t* at, uint16_t c) {
    at[0] = static_cast<uint8_t>(c & 0xFF);
    at[1] = static_cast<uint8_t>(c >> 8);
}

// A hash whose group is `group` (0..7 in a 64-slot table) and whose checksum
// is `checksum`; `variant` changes the hash without changing either.
uint32_t hash_for(uint32_t group, uint16_t checksum, uint32_t variant = 0) {
    uint32_t low = group | (variant << 3);
    return ((checksum ^ low) << 16) | low;
}

template <int W>
std::vector<uint8_t> storage_bytes(const ChecksumHashTable<W>& t) {
    return std::vector<uint8_t>(t.storage(), t.storage() + kSlots * W);
}

template <int W>
void expect_fresh_table_layout() {
    RunContext run;
    int64_t before = run.ledger.in_use();
    ChecksumHashTable<W> t(run, kSlots);
    EXPECT_EQ(run.ledger.in_use() - before, kSlots * W + 64);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t.storage()) % 64, 0u);
    EXPECT_EQ(t.current, t.storage() + 2);
    for (uint8_t b : storage_bytes(t)) ASSERT_EQ(b, 0);
}

TEST(ChecksumHashTable, ConstructionChargesAlignsAndLeavesStorageZero) {
    expect_fresh_table_layout<4>();
    expect_fresh_table_layout<9>();
}

// Group from the low bits of the hash, checksum from its two halves.
template <int W>
void expect_claims() {
    struct Case {
        uint32_t h;
        int slot;
        uint16_t checksum;
    };
    const Case cases[] = {
        {0x12345679u, 8, 0x444D},
        {0x00010003u, 24, 0x0002},
        {0xABCD0007u, 56, 0xABCA},
        {0x8000FFF8u, 0, 0x7FF8},
    };
    for (const Case& c : cases) {
        RunContext run;
        ChecksumHashTable<W> t(run, kSlots);
        uint8_t* p = t.lookup(c.h);
        std::vector<uint8_t> expected(kSlots * W, 0);
        put_le16(&expected[static_cast<size_t>(c.slot * W)], c.checksum);
        EXPECT_EQ(p, t.storage() + c.slot * W + 2) << std::hex << c.h;
        EXPECT_EQ(storage_bytes(t), expected) << std::hex << c.h;
    }
}

TEST(ChecksumHashTable, LookupOnFreshTableClaimsFrontSlotOfTheHashesGroup) {
    expect_claims<4>();
    expect_claims<9>();
}

template <int W>
void expect_free_and_shared_slots() {
    RunContext run;
    ChecksumHashTable<W> t(run, kSlots);
    uint8_t* p = t.lookup(hash_for(3, 0x1111));
    // Priority still 0: another checksum claims the same slot.
    EXPECT_EQ(t.lookup(hash_for(3, 0x2222)), p);
    EXPECT_EQ(p[-2], 0x22);
    EXPECT_EQ(p[-1], 0x22);
    // Once it has a priority, a different hash with the same group and
    // checksum shares it, payload and all.
    p[0] = 5;
    p[W - 3] = 0x77;
    EXPECT_EQ(t.lookup(hash_for(3, 0x2222, 1)), p);
    EXPECT_EQ(p[0], 5);
    EXPECT_EQ(p[W - 3], 0x77);
    // A different checksum now goes to the next slot and moves to the front,
    // pushing the first context to position 1 under the old pointer.
    uint8_t* q = t.lookup(hash_for(3, 0x3333));
    EXPECT_EQ(q, p);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[W], 5);
}

TEST(ChecksumHashTable, FreeSlotIsReclaimedAndSameGroupAndChecksumShareASlot) {
    expect_free_and_shared_slots<4>();
    expect_free_and_shared_slots<9>();
}

// Move-to-front and eviction on one full group. Group 5 is filled so that
// position j holds context j (checksum 0x100 + j, payload j*16 + k, priority
// given per case); then one lookup runs and the whole table is checked.
struct GroupCase {
    const char* name;
    uint8_t priority[8];
    int lookup_id;       // 0..7 hits that context, -1 a new checksum
    int expected[8];     // ids by position after the lookup, -1 the new slot
};

const GroupCase kGroupCases[] = {
    {"hit at 0", {1, 1, 1, 1, 1, 1, 1, 1}, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"hit at 5", {1, 1, 1, 1, 1, 1, 1, 1}, 5, {5, 0, 1, 2, 3, 4, 6, 7}},
    {"hit at 7", {1, 1, 1, 1, 1, 1, 1, 1}, 7, {7, 0, 1, 2, 3, 4, 5, 6}},
    {"miss, 9 and 9", {1, 1, 1, 1, 1, 1, 9, 9}, -1, {-1, 0, 1, 2, 3, 4, 5, 6}},
    {"miss, 9 and 10", {1, 1, 1, 1, 1, 1, 9, 10}, -1, {-1, 0, 1, 2, 3, 4, 5, 7}},
    {"miss, 10 and 9", {1, 1, 1, 1, 1, 1, 10, 9}, -1, {-1, 0, 1, 2, 3, 4, 5, 6}},
    {"miss, unsigned priorities", {1, 1, 1, 1, 1, 1, 200, 100}, -1, {-1, 0, 1, 2, 3, 4, 5, 6}},
    // A free slot ends the search: it is claimed (keeping its payload after
    // the priority) and moved to the front, even before a later match.
    {"free slot at 3", {1, 1, 1, 0, 1, 1, 1, 1}, -1, {3, 0, 1, 2, 4, 5, 6, 7}},
    {"free slot before match", {1, 1, 0, 1, 1, 1, 1, 1}, 6, {2, 0, 1, 3, 4, 5, 6, 7}},
};

constexpr uint32_t kGroup = 5;
constexpr uint16_t kNewChecksum = 0x0BEE;

template <int W>
void run_group_case(const GroupCase& gc) {
    SCOPED_TRACE(::testing::Message() << "W=" << W << ": " << gc.name);
    RunContext run;
    ChecksumHashTable<W> t(run, kSlots);
    uint8_t* front = nullptr;
    for (int id = 7; id >= 0; --id) {
        front = t.lookup(hash_for(kGroup, static_cast<uint16_t>(0x100 + id)));
        front[0] = 1;
        for (int k = 1; k < W - 2; ++k) front[k] = static_cast<uint8_t>(id * 16 + k + 2);
    }
    ASSERT_EQ(front, t.storage() + kGroup * 8 * W + 2);
    for (int j = 0; j < 8; ++j) front[j * W] = gc.priority[j];

    std::vector<uint8_t> before = storage_bytes(t);
    uint16_t wanted = gc.lookup_id < 0 ? kNewChecksum : static_cast<uint16_t>(0x100 + gc.lookup_id);
    uint8_t* p = t.lookup(hash_for(kGroup, wanted, 3));
    EXPECT_EQ(p, front);

    std::vector<uint8_t> expected = before;
    uint8_t* g = expected.data() + kGroup * 8 * W;
    for (int j = 0; j < 8; ++j) {
        int id = gc.expected[j];
        if (id < 0) {
            std::memset(g + j * W, 0, W);
            put_le16(g + j * W, kNewChecksum);
        } else {
            // Ids sit at the position equal to their number before the lookup.
            std::memcpy(g + j * W, before.data() + (kGroup * 8 + id) * W, W);
        }
    }
    // A claimed free slot (always the new front) takes the checksum looked
    // up and keeps the rest of its bytes.
    if (gc.expected[0] >= 0 && gc.priority[gc.expected[0]] == 0) put_le16(g, wanted);
    EXPECT_EQ(storage_bytes(t), expected);
}

TEST(ChecksumHashTable, GroupMovesToFrontAndEvictsTheLesserOfTheTwoOldest) {
    for (const GroupCase& gc : kGroupCases) {
        run_group_case<4>(gc);
        run_group_case<9>(gc);
    }
}

}  // namespace
}  // namespace vorlix
