// SPDX-License-Identifier: MIT
#include "model/primitives/secondary_estimator.hpp"

#include <gtest/gtest.h>

#include "core/run_context.hpp"

namespace vorlix {
namespace {

constexpr int kRate = 7;

TEST(SecondaryEstimator, EveryRowStartsOnTheLogisticCurve) {
    RunContext run;
    const int64_t before = run.ledger.in_use();
    SecondaryEstimator estimator(run, 24);
    EXPECT_EQ(run.ledger.in_use() - before, 2 * 33 * 24);
    const int row[33] = {0,     32,    48,    96,    160,   256,   432,   720,   1168,  1920,  3104,
                         4960,  7808,  11952, 17616, 24736, 32752, 40784, 47904, 53568, 57712, 60560,
                         62416, 63600, 64352, 64800, 65088, 65264, 65360, 65424, 65472, 65488, 65520};
    for (int c : {0, 11, 23})
        for (int j = 0; j < 33; ++j) ASSERT_EQ(estimator.grid_value(c, j), row[j]) << "context " << c << ", value " << j;
}

// Under a run's table shift a power of two of contexts gets fewer rows, a
// power of two again, and a context uses the row of its number modulo
// their count; small estimators and every estimator at shift 0 keep a row
// per context.
TEST(SecondaryEstimator, UnderATableShiftContextsShareTheRowsBuilt) {
    struct Case {
        int contexts, shift;
        int expected_rows;
    };
    const Case cases[] = {
        {65536, 10, 64},  // 4096 values at the floor hold 124 rows: 64
        {65536, 4, 4096},
        {65536, 0, 65536},
        {1024, 10, 64},
        {256, 40, 64},
        {24, 10, 24},  // below the floor: kept whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.contexts << " contexts, shift " << c.shift);
        RunContext run;
        run.scale_tables_for_fuzzing(c.shift);
        const int64_t before = run.ledger.in_use();
        SecondaryEstimator estimator(run, c.contexts);
        ASSERT_EQ(estimator.context_count(), c.expected_rows);
        EXPECT_EQ(run.ledger.in_use() - before, int64_t{2} * 33 * c.expected_rows);

        // The last context learns (on the call after it) into the row it
        // shares: the last row built.
        run.state.bit = 1;
        estimator.refine(2047, c.contexts - 1, kRate);
        estimator.refine(2047, 0, kRate);
        EXPECT_GT(estimator.grid_value(c.expected_rows - 1, 16), 32752);
        if (c.expected_rows > 1) {
            EXPECT_EQ(estimator.grid_value(c.expected_rows - 2, 16), 32752);
        }
    }
}

TEST(SecondaryEstimator, FreshRowsInterpolateWithoutRounding) {
    struct Case {
        int p, refined;
    };
    // 2047 sits exactly on grid value 16 (logit 0, no weight on value 17);
    // 1000 interpolates between values 13 and 14 (logit -292, w = 92).
    const Case cases[] = {{2048, 2050}, {4095, 4094}, {0, 0}, {2047, 2047}, {1000, 1001}};
    for (int context : {0, 5}) {
        for (const Case& c : cases) {
            RunContext run;
            SecondaryEstimator estimator(run, 6);
            EXPECT_EQ(estimator.refine(c.p, context, kRate), c.refined) << "p " << c.p << ", context " << context;
        }
    }
}

// The first call learns into values 0 and 1 of context 0; every later call
// into the two values the previous call interpolated between, whatever the
// weights were; other rows stay untouched.
TEST(SecondaryEstimator, LearnsIntoTheTwoValuesThePreviousCallUsed) {
    RunContext run;
    SecondaryEstimator estimator(run, 2);
    run.state.bit = 1;  // target 65536 + 128 - 2 = 65662
    EXPECT_EQ(estimator.refine(2048, 1, kRate), 2050);
    EXPECT_EQ(estimator.grid_value(0, 0), 0 + (65662 >> 7));
    EXPECT_EQ(estimator.grid_value(0, 1), 32 + ((65662 - 32) >> 7));
    EXPECT_EQ(estimator.grid_value(1, 16), 32752);

    // Same p and context twice: the second and third calls both learn into
    // values 16 and 17 of context 1.
    EXPECT_EQ(estimator.refine(2048, 1, kRate), (33009 * 127 + 40978 * 1) >> 11);
    EXPECT_EQ(estimator.grid_value(1, 16), 32752 + ((65662 - 32752) >> 7));
    EXPECT_EQ(estimator.grid_value(1, 16), 33009);
    EXPECT_EQ(estimator.grid_value(1, 17), 40784 + ((65662 - 40784) >> 7));
    EXPECT_EQ(estimator.grid_value(1, 17), 40978);
    estimator.refine(2048, 1, kRate);
    EXPECT_EQ(estimator.grid_value(1, 16), 33009 + ((65662 - 33009) >> 7));
    EXPECT_EQ(estimator.grid_value(1, 17), 40978 + ((65662 - 40978) >> 7));
    EXPECT_EQ(estimator.grid_value(1, 15), 24736);
    EXPECT_EQ(estimator.grid_value(1, 18), 47904);
    EXPECT_EQ(estimator.grid_value(0, 16), 32752);

    run.state.bit = 0;  // target 0: a floored step down
    estimator.refine(100, 0, kRate);
    EXPECT_EQ(estimator.grid_value(1, 16), 33264 + ((0 - 33264) >> 7));
    EXPECT_EQ(estimator.grid_value(1, 16), 33264 - 260);
    EXPECT_EQ(estimator.grid_value(1, 17), 41170 + ((0 - 41170) >> 7));
}

// Long runs of one bit drive the grid to the ends of the 16-bit range and no
// further: 65535 after ones (the target lies just beyond it), 0 after zeros.
TEST(SecondaryEstimator, GridValuesStayWithinSixteenBits) {
    struct Case {
        int bit, p, low, refined;
    };
    const Case cases[] = {{1, 4095, 31, 4095}, {0, 0, 0, 0}, {1, 0, 0, 4095}, {0, 4095, 31, 0}};
    for (const Case& c : cases) {
        RunContext run;
        SecondaryEstimator estimator(run, 1);
        run.state.bit = c.bit;
        int refined = -1;
        for (int i = 0; i < 3000; ++i) refined = estimator.refine(c.p, 0, kRate);
        const int target = c.bit ? 65535 : 0;
        EXPECT_EQ(estimator.grid_value(0, c.low), target) << "bit " << c.bit << ", p " << c.p;
        EXPECT_EQ(estimator.grid_value(0, c.low + 1), target) << "bit " << c.bit << ", p " << c.p;
        EXPECT_EQ(refined, c.refined) << "bit " << c.bit << ", p " << c.p;
        estimator.refine(c.p, 0, kRate);
        EXPECT_EQ(estimator.grid_value(0, c.low), target);
        EXPECT_EQ(estimator.grid_value(0, c.low + 1), target);
    }
}

}  // namespace
}  // namespace vorlix
