// SPDX-License-Identifier: MIT
// The CRC-64 of the trailer: the table-driven form (what a build without
// liblzma uses) must give liblzma's values bit for bit, whole or in pieces,
// or a Windows archive's trailer would not check on Linux and the reverse.
#include "driver/crc64.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#if defined(VORLIX_HAVE_LIBLZMA)
#include <lzma.h>
#endif

namespace vorlix {
namespace {

const uint8_t* bytes_of(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// Published check values of CRC-64/XZ (ECMA-182, reflected, inverted).
TEST(Crc64, GivesTheCheckValues) {
    struct Case {
        std::string text;
        uint64_t crc;
    };
    const Case cases[] = {
        {"", 0},
        {"123456789", 0x995DC9BBDF1939FAull},
        {"a", 0x330284772E652B05ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crc64_bytewise(bytes_of(c.text), c.text.size(), 0), c.crc) << c.text;
        EXPECT_EQ(crc64_update(bytes_of(c.text), c.text.size(), 0), c.crc) << c.text;
    }
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

// Every length up to a few blocks of the word-wise forms, and each split of
// a block into two calls (the checksum is fed in pieces).
TEST(Crc64, BytewiseEqualsTheLibraryWholeAndInPieces) {
    for (size_t n = 0; n < 300; ++n) {
        const std::vector<uint8_t> bytes = random_bytes(n, static_cast<uint32_t>(n));
        const uint64_t whole = crc64_bytewise(bytes.data(), n, 0);
#if defined(VORLIX_HAVE_LIBLZMA)
        ASSERT_EQ(whole, lzma_crc64(bytes.data(), n, 0)) << n;
#endif
        ASSERT_EQ(crc64_update(bytes.data(), n, 0), whole) << n;
        for (size_t split = 0; split <= n; split += 7) {
            const uint64_t first = crc64_bytewise(bytes.data(), split, 0);
            ASSERT_EQ(crc64_bytewise(bytes.data() + split, n - split, first), whole) << n << " at " << split;
        }
    }
}

}  // namespace
}  // namespace vorlix
