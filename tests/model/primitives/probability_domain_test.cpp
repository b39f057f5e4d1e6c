// SPDX-License-Identifier: MIT
#include "model/primitives/probability_domain.hpp"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

// Pins the integer conversions logistic and logit and the scaled logarithm with fixed samples,
// then with properties that hold over a whole range. The sample tests share one input/output pair
// type and run independently. The logit property test measures against logistic, so a fault in
// logistic can fail it too.
struct Sample {
    int in;
    int out;
};

TEST(Logistic, ClampsAndInterpolatesBetweenThePoints) {
    // Between points 128 apart the result is linear and rounded to nearest: -129 lies 127/128 of
    // the way from 1101 to 1546, which is 1542.5 and gives 1543.
    const Sample samples[] = {
        {2048, 4095}, {1 << 30, 4095}, {-2048, 0}, {-(1 << 30), 0}, {2047, 4094}, {-2047, 1},
        {0, 2047},    {1, 2051},       {-1, 2043}, {512, 3607},     {-512, 488},  {-1024, 73},
        {-2, 2039},   {127, 2545},     {-129, 1543},
    };
    for (const Sample& s : samples) EXPECT_EQ(logistic(s.in), s.out) << "d = " << s.in;
}

TEST(Logistic, HitsEveryInterpolationPointExactly) {
    const int points[33] = {1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,
                            310,  488,  747,  1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785,
                            3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};
    // Point 0 stands for -2048 and point 32 for 2048, both beyond the clamp.
    for (int i = 1; i < 32; ++i) EXPECT_EQ(logistic(-2048 + 128 * i), points[i]) << "point " << i;
}

TEST(Logit, SampleEntries) {
    const Sample samples[] = {
        {0, -2047},  {1, -2047}, {2, -1984}, {3, -1856},   {100, -951},  {1000, -292},
        {2047, 0},   {2048, 1},  {3000, 258}, {4000, 963}, {4094, 1984}, {4095, 2047},
    };
    for (const Sample& s : samples) EXPECT_EQ(logit(s.in), s.out) << "p = " << s.in;
}

// logit(p) is the smallest stretched value whose logistic reaches p: checked
// against logistic for every probability below 4095, which catches a table
// built one step off anywhere.
TEST(Logit, IsTheSmallestStretchedValueReachingEachProbability) {
    // 4095 is left out because logistic reaches it only by clamping above 2047, while logit stops
    // at 2047, where logistic gives 4094.
    for (int p = 0; p < 4095; ++p) {
        const int d = logit(p);
        ASSERT_GE(d, -2047) << p;
        ASSERT_LE(d, 2047) << p;
        ASSERT_GE(logistic(d), p) << p;
        // At the floor there is no smaller value to compare: for p = 0 even logistic(-2048) is 0,
        // not below p.
        if (d > -2047) {
            ASSERT_LT(logistic(d - 1), p) << p;
        }
    }
}

TEST(ScaledLog, SampleEntries) {
    // Each doubling adds 16, and 0 is defined as 0 like 1.
    const Sample samples[] = {
        {0, 0},      {1, 0},      {2, 16},     {3, 25},       {4, 32},       {5, 37},      {8, 48},
        {16, 64},    {100, 106},  {256, 128},  {1000, 159},   {4096, 192},   {32768, 240}, {65535, 255},
    };
    for (const Sample& s : samples) EXPECT_EQ(scaled_log(s.in), s.out) << "x = " << s.in;
}

TEST(ScaledLog, NeverDecreases) {
    for (int x = 1; x < 65536; ++x) ASSERT_LE(scaled_log(x - 1), scaled_log(x)) << x;
}

}  // namespace
}  // namespace vorlix
