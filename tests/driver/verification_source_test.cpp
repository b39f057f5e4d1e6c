// SPDX-License-Identifier: MIT
#include "driver/verification_source.hpp"

#include <gtest/gtest.h>

#include "support/stream_fixtures.hpp"

namespace vorlix {
namespace {

using testing::Bytes;
using testing::TempFile;

TEST(VerificationSource, GivesEveryByteThenMinusOneForEver) {
    // 255 is a byte, not the end: the block decoder tells the two apart.
    TempFile file(Bytes{7, 0, 255, 0xFF});
    VerificationSource source(file.get());
    EXPECT_EQ(source.decode_byte(), 7);
    EXPECT_EQ(source.decode_byte(), 0);
    EXPECT_EQ(source.decode_byte(), 255);
    EXPECT_EQ(source.decode_byte(), 255);
    EXPECT_EQ(source.decode_byte(), -1);
    EXPECT_EQ(source.decode_byte(), -1);
}

}  // namespace
}  // namespace vorlix
