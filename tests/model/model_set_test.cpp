// SPDX-License-Identifier: MIT
// The model set follows the block headers inside the coded byte stream: a
// type byte, a 4-byte big-endian length, then the data (8 bytes more for an
// executable block, whose transform writes a sub-header).
#include "model/model_set.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/model_harness.hpp"

namespace vorlix {
namespace {

// The block type the model set holds while predicting each byte.
std::vector<int> block_types_seen(const std::vector<uint8_t>& stream) {
    testing::TestRun t(1);
    ModelSet models(t.run, ImageReports{});  // reports dropped
    std::vector<int> types(stream.size(), -1);
    for (size_t i = 0; i < stream.size(); ++i) {
        for (int k = 7; k >= 0; --k) {
            testing::advance_coding_state(t.run, (stream[i] >> k) & 1);
            const int p = models.predict();
            EXPECT_GE(p, 0);
            EXPECT_LE(p, 4095);
            if (t.run.state.position < stream.size()) types[t.run.state.position] = models.block_type();
        }
    }
    return types;
}

std::vector<uint8_t> block(uint8_t type, std::vector<uint8_t> payload, uint32_t length) {
    std::vector<uint8_t> b;
    b.push_back(type);
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(length >> shift));
    for (uint8_t byte : payload) b.push_back(byte);
    return b;
}

TEST(ModelSet, FollowsBlockHeadersThroughTheStream) {
    // An executable block of length 3 carries 8 + 3 bytes; the type bytes
    // that follow would be taken for data if the 8 were not counted.
    const std::vector<uint8_t> exe_payload = {0, 0, 0, 3, 0, 0, 0, 0, 0xE8, 0x10, 0x20};
    std::vector<uint8_t> stream = block(2, exe_payload, 3);
    const auto plain = block(0, {'a', 'b'}, 2);
    const auto jpeg = block(1, {0xFF, 0xD8, 0xFF}, 3);
    const auto last = block(0, {2, 2, 2, 2, 2, 2}, 6);
    for (const auto* next : {&plain, &jpeg, &last})
        for (uint8_t byte : *next) stream.push_back(byte);

    const auto types = block_types_seen(stream);
    // The type is known from the byte after the type byte on.
    std::vector<int> expected(stream.size());
    const size_t plain_at = 5 + 11, jpeg_at = plain_at + 7, last_at = jpeg_at + 8;
    for (size_t i = 1; i < stream.size(); ++i)
        expected[i] = i <= plain_at ? 2 : i <= jpeg_at ? 0 : i <= last_at ? 1 : 0;
    EXPECT_EQ(types, expected);
}

}  // namespace
}  // namespace vorlix
