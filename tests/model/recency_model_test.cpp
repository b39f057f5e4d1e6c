// SPDX-License-Identifier: MIT
#include "model/recency_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/primitives/probability_domain.hpp"
#include "support/model_harness.hpp"

namespace vorlix {
namespace {

using testing::read_corpus_file;

TEST(RecencyModel, DistanceLogIsSixteenTimesLog2OverTheWhole32BitRange) {
    struct Case {
        uint32_t d;
        int log;
    };
    // The three branches meet at 2^16 and 2^24; 0 and 1 give 0.
    const Case exact[] = {{0, 0},          {1, 0},          {2, 16},          {65535, 255},
                          {65536, 256},    {(1u << 24) - 1, 383}, {1u << 24, 384}, {0xFFFFFFFFu, 511}};
    for (const Case& c : exact) EXPECT_EQ(RecencyModel::distance_log(c.d), c.log) << "d = " << c.d;

    for (int k = 1; k < 32; ++k) {
        // Samples each octave at its start, a third in and three quarters in. Integer division
        // makes k = 1 give 2, 2 and 3; at k = 31 the largest sum, 2^31 + 2^30 + 2^29, still fits
        // 32 bits.
        for (uint32_t d : {1u << k, (1u << k) + (1u << k) / 3, (1u << k) + (1u << k) / 2 + (1u << k) / 4}) {
            const double ideal = 16.0 * std::log2(static_cast<double>(d));
            // The integer result can fall almost 1 below the real logarithm, as 65535 gives 255
            // against nearly 256; the tolerance covers that and about one step more.
            EXPECT_NEAR(RecencyModel::distance_log(d), ideal, 2.0) << "d = " << d;
        }
    }
}

}  // namespace
}  // namespace vorlix
