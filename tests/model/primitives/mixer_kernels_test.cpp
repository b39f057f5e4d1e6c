// SPDX-License-Identifier: MIT
// The mixer kernels: the scalar reference against the worked values of the
// definition, and every SIMD variant against the reference on random and
// extreme vectors. The variants are run on 16-byte aligned arrays that are
// not 32-byte aligned, as the mixer's weight sets are.
#include "model/primitives/mixer_kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/primitives/mixer_kernel_variants.hpp"

namespace vorlix {
namespace {

// Room for 800 elements plus a guard area on both sides; data starts 16
// bytes into a 32-byte aligned block.
constexpr int kMaxLength = 800;
constexpr int kGuard = 24;

struct Buffer {
    alignas(32) int16_t storage[kGuard + kMaxLength + kGuard];
    int16_t* data() { return storage + kGuard; }
};

class MixerKernelVariant : public KernelVariantTest {};

// The SIMD variants, which are held against the scalar reference.
class SimdKernelVariant : public KernelVariantTest {};

INSTANTIATE_TEST_SUITE_P(All, MixerKernelVariant, ::testing::ValuesIn(built_mixer_kernels(true)),
                         kernel_variant_name);
INSTANTIATE_TEST_SUITE_P(All, SimdKernelVariant, ::testing::ValuesIn(built_mixer_kernels(false)),
                         kernel_variant_name);
// A processor without instruction-set kernels has nothing to compare.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SimdKernelVariant);

struct WeightedSumCase {
    const char* what;
    std::vector<int16_t> x, w;
    int n;
    int32_t expected;
};

TEST_P(MixerKernelVariant, WeightedSumFloorsEachPair) {
    const WeightedSumCase cases[] = {
        {"pair summed before the shift", {1, 1}, {200, 100}, 8, 1},
        {"pairs floored separately", {1, 0, 1, 0}, {128, 0, 128, 0}, 8, 0},
        {"flooring goes down for negatives", {-1}, {1}, 8, -1},
        {"pair sums add up", {256, 0, -256, 0, 512, 512}, {3, 0, 5, 0, 1, 1}, 8, 3 - 5 + 4},
        {"n rounds up to 8", {0, 0, 0, 0, 0, 0, 0, 256}, {0, 0, 0, 0, 0, 0, 0, 7}, 1, 7},
        {"a pair of (-32768)^2 wraps in 32 bits", {-32768, -32768}, {-32768, -32768}, 8, -8388608},
        {"largest positive pair", {-32768, 32767}, {-32768, 32767}, 8, 8388352},
        {"n of 0 sums nothing", {5, 5}, {300, 300}, 0, 0},
    };
    for (const auto& c : cases) {
        Buffer x{}, w{};
        std::copy(c.x.begin(), c.x.end(), x.data());
        std::copy(c.w.begin(), c.w.end(), w.data());
        EXPECT_EQ(GetParam().weighted_sum(x.data(), w.data(), c.n), c.expected) << c.what;
    }
}

struct AdjustCase {
    const char* what;
    int16_t x, w;
    int err;
    int16_t expected;
};

TEST_P(MixerKernelVariant, AdjustWeightsRoundsHalfUpAndSaturates) {
    const AdjustCase cases[] = {
        {"largest stretched input, largest error", 2047, 0, 28672, 896},
        {"negative input", -2047, 0, 28672, -896},
        {"negative error", 2047, 100, -28672, 100 - 896},
        {"a weight at the top stays there", 2047, 32767, 28672, 32767},
        {"a weight at the bottom stays there", 2047, -32768, -28672, -32768},
        {"half a unit rounds up", 16, 0, 2048, 1},
        {"minus half a unit rounds up to 0", -16, 0, 2048, 0},
        {"2x saturates instead of wrapping", 20000, 0, 16384, 4096},
        {"2x saturates at the bottom", -32768, 0, -32768, 8192},
        {"a zero input never moves its weight", 0, 1234, -32768, 1234},
        {"the error is taken as 16 bits", 2047, 0, 28672 + 65536, 896},
        {"an error past 16 bits wraps to negative", 2047, 0, 32768 + 28672, -128},
    };
    for (const auto& c : cases) {
        Buffer x{}, w{};
        // The case sits in lane 5 of the group; the other lanes hold zero
        // inputs and must keep their weights.
        x.data()[5] = c.x;
        std::fill(w.data(), w.data() + 8, int16_t{-77});
        w.data()[5] = c.w;
        GetParam().adjust_weights(x.data(), w.data(), 8, c.err);
        EXPECT_EQ(w.data()[5], c.expected) << c.what;
        for (int i = 0; i < 8; ++i) {
            if (i == 5) continue;
            EXPECT_EQ(w.data()[i], -77) << c.what << ", lane " << i;
        }
    }
}

struct MagnitudeCase {
    const char* what;
    std::vector<std::pair<int, int16_t>> inputs;  // (index, value); the rest are 0
    int n, count;
    int32_t expected;
};

// The largest |input| that weighted_sums reports, which the mixer relies on
// to leave out training steps that cannot move a weight: too small a value
// would skip real steps.
TEST_P(MixerKernelVariant, WeightedSumsReportsTheLargestInputMagnitude) {
    const MagnitudeCase cases[] = {
        {"all zero", {}, 8, 1, 0},
        {"a negative input counts by its magnitude", {{0, 3}, {1, -4}, {2, 2}}, 8, 2, 4},
        {"-32768 is reported as 32767", {{0, 5}, {1, -32768}}, 8, 1, 32767},
        {"the largest positive value", {{3, 32767}, {4, -32767}}, 8, 3, 32767},
        {"n rounds up to 8", {{7, -300}}, 1, 1, 300},
        {"the last group of a long vector", {{0, 1}, {792, 999}, {799, -1000}}, 800, 7, 1000},
        {"the 8-input tail after a 16-input group", {{3, 7}, {23, -70}}, 24, 9, 70},
        {"nothing past the rounded length", {{15, 9}, {16, 30000}}, 16, 2, 9},
        {"an empty list reads nothing", {{0, 100}}, 8, 0, 32767},
    };
    for (const auto& c : cases) {
        Buffer x{}, w{};
        for (const auto& [index, value] : c.inputs) x.data()[index] = value;
        const int32_t sets[9] = {};
        int32_t sums[9];
        EXPECT_EQ(GetParam().weighted_sums(x.data(), w.data(), 0, sets, c.count, c.n, sums), c.expected) << c.what;
    }
}

// Vectors drawn in three styles: any 16-bit value, only the values at the
// ends of the range (where saturation and wrap-around happen), and the
// stretched-domain inputs and weights of real use.
std::vector<int16_t> draw_vector(std::mt19937& random, int style, int n) {
    static constexpr int16_t kExtremes[] = {-32768, -32767, -16384, -2, -1, 0, 1, 2, 16383, 32766, 32767};
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::uniform_int_distribution<int> stretched(-2047, 2047);
    std::uniform_int_distribution<int> extreme(0, static_cast<int>(std::size(kExtremes)) - 1);
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (auto& e : v) {
        switch (style) {
            case 0: e = static_cast<int16_t>(any(random)); break;
            case 1: e = kExtremes[extreme(random)]; break;
            default: e = static_cast<int16_t>(stretched(random)); break;
        }
    }
    return v;
}

TEST_P(SimdKernelVariant, MatchesTheScalarReferenceOnRandomVectors) {
    std::mt19937 random(20240611);
    const int errors[] = {28672, -28672, 32767, -32768, 1, -1, 0, 40000, -40000};
    std::uniform_int_distribution<int> any_error(-32768, 32767);
    std::vector<int> lengths;
    for (int n = 8; n <= kMaxLength; n += 8) lengths.push_back(n);
    for (int n : {1, 7, 9, 15, 17, 683, 793}) lengths.push_back(n);

    for (int n : lengths) {
        for (int style = 0; style < 3; ++style) {
            const int rounded = (n + 7) & ~7;
            // The guard areas hold nonzero values: a kernel that reads or
            // writes past the rounded length gives itself away.
            Buffer x, w, w_reference;
            auto fill = draw_vector(random, style, kGuard + kMaxLength + kGuard);
            std::copy(fill.begin(), fill.end(), x.storage);
            fill = draw_vector(random, style, kGuard + kMaxLength + kGuard);
            std::copy(fill.begin(), fill.end(), w.storage);
            std::copy(std::begin(w.storage), std::end(w.storage), w_reference.storage);

            const int err = (n / 8) % 3 == 0 ? any_error(random) : errors[(n + style) % std::size(errors)];
            ASSERT_EQ(GetParam().weighted_sum(x.data(), w.data(), n), weighted_sum_scalar(x.data(), w.data(), n))
                << "n " << n << ", style " << style;

            GetParam().adjust_weights(x.data(), w.data(), n, err);
            adjust_weights_scalar(x.data(), w_reference.data(), n, err);
            ASSERT_TRUE(std::equal(std::begin(w.storage), std::end(w.storage), std::begin(w_reference.storage)))
                << "n " << n << ", style " << style << ", err " << err;
            ASSERT_TRUE(std::equal(w.data() + rounded, w.data() + rounded + kGuard, fill.begin() + kGuard + rounded))
                << "wrote past the rounded length, n " << n;
        }
    }
}

// The list forms against the single-set scalar reference applied set after
// set: lists of 1 to 11 sets (more than one group of eight), sets that repeat
// (trained twice, in order, and saturating in between), every length class.
TEST_P(SimdKernelVariant, ListFormsMatchTheReferenceSetAfterSet) {
    constexpr int kSets = 6;
    constexpr int kStride = kMaxLength + 8;  // keeps every set 16-byte aligned
    std::mt19937 random(4242);
    std::uniform_int_distribution<int> any_error(-32768, 32767);
    struct Case {
        int count, n;
    };
    const Case cases[] = {{1, 8}, {2, 800}, {3, 17}, {4, 683}, {5, 1}, {7, 688}, {7, 616}, {8, 800}, {9, 24}, {11, 793}};
    for (const auto& c : cases) {
        for (int style = 0; style < 3; ++style) {
            alignas(32) static int16_t w[kGuard + kSets * kStride + kGuard], w_reference[std::size(w)];
            Buffer x;
            auto fill = draw_vector(random, style, kGuard + kMaxLength + kGuard);
            std::copy(fill.begin(), fill.end(), x.storage);
            fill = draw_vector(random, style, static_cast<int>(std::size(w)));
            std::copy(fill.begin(), fill.end(), w);
            std::copy(std::begin(w), std::end(w), w_reference);
            int16_t* base = w + kGuard;
            int16_t* base_reference = w_reference + kGuard;

            std::vector<int32_t> sets, errs;
            for (int k = 0; k < c.count; ++k) {
                // Every third list repeats its first set right away and at the end.
                const bool repeat = k > 0 && (c.count + style) % 3 == 0 && (k == 1 || k == c.count - 1);
                sets.push_back(repeat ? sets[0] : static_cast<int32_t>(random() % kSets));
                errs.push_back(k % 2 ? 28672 : any_error(random));
            }

            std::vector<int32_t> sums(static_cast<size_t>(c.count), -1);
            const int32_t magnitude =
                GetParam().weighted_sums(x.data(), base, kStride, sets.data(), c.count, c.n, sums.data());
            ASSERT_EQ(magnitude, input_magnitude_scalar(x.data(), c.n)) << "count " << c.count << ", n " << c.n;
            for (int k = 0; k < c.count; ++k)
                ASSERT_EQ(sums[static_cast<size_t>(k)],
                          weighted_sum_scalar(x.data(), base_reference + sets[static_cast<size_t>(k)] * kStride, c.n))
                    << "count " << c.count << ", n " << c.n << ", set " << k << ", style " << style;

            GetParam().adjust_weight_sets(x.data(), base, kStride, sets.data(), errs.data(), c.count, c.n);
            for (int k = 0; k < c.count; ++k)
                adjust_weights_scalar(x.data(), base_reference + sets[static_cast<size_t>(k)] * kStride, c.n,
                                      errs[static_cast<size_t>(k)]);
            ASSERT_TRUE(std::equal(std::begin(w), std::end(w), std::begin(w_reference)))
                << "count " << c.count << ", n " << c.n << ", style " << style;
        }
    }
}

TEST(MixerKernels, DispatcherTakesTheSetTheCpuFeatureUnitChooses) {
    const MixerKernels& best = best_mixer_kernels();
    EXPECT_EQ(best.set, cpu_features().best());
    EXPECT_TRUE(cpu_features().runs(best.set));
    EXPECT_EQ(best.weighted_sum, mixer_kernels_for(best.set)->weighted_sum);
    // Every set the build holds has its table; no other set has one.
    for (const KernelSet set : {KernelSet::SCALAR, KernelSet::SSE2, KernelSet::AVX2, KernelSet::NEON}) {
        const MixerKernels* kernels = mixer_kernels_for(set);
        const bool built = std::find(std::begin(kBuiltKernelSets), std::end(kBuiltKernelSets), set) !=
                           std::end(kBuiltKernelSets);
        ASSERT_EQ(kernels != nullptr, built) << kernel_set_name(set);
        if (built) {
            EXPECT_EQ(kernels->set, set) << kernel_set_name(set);
        }
    }
}

}  // namespace
}  // namespace vorlix
