// SPDX-License-Identifier: MIT
#include "model/primitives/context_hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace vorlix {
namespace {

// Pins both hash functions to fixed 32-bit results, so any change to their arithmetic that alters
// these values fails here.
TEST(ContextHash, KnownValues) {
    EXPECT_EQ(context_hash(0, 0), 0xF9CC97BEu);
    EXPECT_EQ(context_hash(1, 2), 0x0A36D7E9u);
    EXPECT_EQ(context_hash(1, 2, 3, 4, 5), 0x49CD3EC4u);
}

TEST(ContextSlotKey, KnownValues) {
    struct Case {
        uint32_t value, index, key;
    };
    // The rows (1, 0) and (0, 1) expect different keys, so swapping value and index would fail.
    const Case cases[] = {
        {0, 0, 0},
        {1, 0, 0xED280FF2u},
        {0, 1, 0xCD170001u},
    };
    for (const Case& c : cases) EXPECT_EQ(context_slot_key(c.value, c.index), c.key) << c.value << ", " << c.index;
}

}  // namespace
}  // namespace vorlix
