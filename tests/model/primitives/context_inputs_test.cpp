// SPDX-License-Identifier: MIT
// The context hash model's input arithmetic: every variant on worked cases
// of the definition, and the SIMD variants against the scalar reference on
// random and extreme lanes for every context count, with guard areas around
// the inputs that catch a store before the first or past the last one.
#include "model/primitives/context_inputs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/cpu_features.hpp"

namespace vorlix {
namespace {

struct Variant {
    KernelSet set;
    ContextInputsKernel kernel;
};

void PrintTo(const Variant& v, std::ostream* out) { *out << kernel_set_name(v.set); }
std::string variant_name(const ::testing::TestParamInfo<Variant>& info) { return kernel_set_name(info.param.set); }

// Every variant this build holds; with `with_scalar` false only those held
// against the reference.
std::vector<Variant> built_variants(bool with_scalar) {
    std::vector<Variant> variants;
    for (const KernelSet set : kBuiltKernelSets)
        if (with_scalar || set != KernelSet::SCALAR) variants.push_back({set, context_inputs_kernel_for(set)});
    return variants;
}

class ContextInputsVariant : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        if (!cpu_features().runs(GetParam().set)) GTEST_SKIP() << "processor lacks " << kernel_set_name(GetParam().set);
    }
};
class SimdContextInputsVariant : public ContextInputsVariant {};

INSTANTIATE_TEST_SUITE_P(All, ContextInputsVariant, ::testing::ValuesIn(built_variants(true)), variant_name);
INSTANTIATE_TEST_SUITE_P(All, SimdContextInputsVariant, ::testing::ValuesIn(built_variants(false)), variant_name);
// A processor without instruction-set kernels has nothing to compare.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SimdContextInputsVariant);

TEST(ContextInputs, DispatcherTakesTheSetTheCpuFeatureUnitChooses) {
    EXPECT_EQ(best_context_inputs_kernel(), context_inputs_kernel_for(cpu_features().best()));
    for (const KernelSet set : {KernelSet::SCALAR, KernelSet::SSE2, KernelSet::AVX2, KernelSet::NEON}) {
        const bool built = std::find(std::begin(kBuiltKernelSets), std::end(kBuiltKernelSets), set) !=
                           std::end(kBuiltKernelSets);
        EXPECT_EQ(context_inputs_kernel_for(set) != nullptr, built) << kernel_set_name(set);
    }
}

constexpr uint16_t kOnlyOnes = ContextInputLanes::kOnlyOnes | ContextInputLanes::kKnown;
constexpr uint16_t kOnlyZeros = ContextInputLanes::kOnlyZeros | ContextInputLanes::kKnown;
constexpr uint16_t kEmpty = ContextInputLanes::kOnlyOnes | ContextInputLanes::kOnlyZeros;
constexpr uint16_t kKnown = ContextInputLanes::kKnown;
constexpr int kGuard = 16;
constexpr int16_t kUntouched = -12345;

struct WorkedCase {
    const char* what;
    int bit_index;
    uint32_t partial_byte;
    int16_t run, run_byte, probability, stretched;
    uint16_t flags;
    int16_t expected[6];
    int known;
};

// Each case sits at context 9 of 11 (past the first group of eight, not the
// last context) and at context 0 of 1. The other contexts' lanes are zero,
// so the count is that of our context alone; the lanes after the last
// context claim a history, which must not count.
TEST_P(ContextInputsVariant, FollowsTheDefinitionOnWorkedCases) {
    const WorkedCase cases[] = {
        // Bits so far 101 (node 0b1101); run byte 1011.... agrees and its
        // coming bit is 1.
        {"run byte agrees, coming bit 1", 3, 0b1101, 600, 0b10110000, 2048, 0, 0, {600, 0, 1, 0, 0, 0}, 0},
        {"run byte agrees, coming bit 0", 3, 0b1101, 600, 0b10100111, 2048, 0, 0, {-600, 0, 1, 0, 0, 0}, 0},
        {"run byte disagrees", 3, 0b1101, 600, 0b11100000, 2048, 0, 0, {0, 0, 1, 0, 0, 0}, 0},
        {"bit 0: only the leading 1 to agree on", 0, 1, 7, 0x80, 0, 0, 0, {7, 0, -255, 0, 0, 0}, 0},
        {"bit 7: the last bit of the run byte", 7, 0b11111111, 32, 0xFE, 0, 0, 0, {-32, 0, -255, 0, 0, 0}, 0},
        // q = 4095 >> 4 = 255, rest 0; st = -2047 >> 2 = -512 (floored).
        {"only ones", 1, 0b10, 0, 0, 4095, -2047, kOnlyOnes, {0, -512, 255, -512, 255, 0}, 1},
        // q = 1000 >> 4 = 62, rest 193; st = 1500 >> 2 = 375.
        {"only zeros", 1, 0b10, 0, 0, 1000, 1500, kOnlyZeros, {0, 375, -131, -375, -193, 62}, 1},
        {"both sides: the empty state", 1, 0b10, 0, 0, 1000, 1500, kEmpty, {0, 375, -131, 0, -131, -131}, 0},
        {"both sides, yet a history", 1, 0b10, 0, 0, 1000, 1500, kEmpty | kKnown, {0, 375, -131, 0, -131, -131}, 1},
        {"neither side", 1, 0b10, 0, 0, 1000, 1500, kKnown, {0, 375, -131, 0, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        for (const int count : {11, 1}) {
            const int at = count == 11 ? 9 : 0;
            ContextInputLanes lanes{};
            for (int i = count; i < 16; ++i) lanes.flags[i] = kKnown;
            lanes.run[at] = c.run;
            lanes.run_byte[at] = c.run_byte;
            lanes.probability[at] = c.probability;
            lanes.stretched[at] = c.stretched;
            lanes.flags[at] = c.flags;
            std::vector<int16_t> inputs(6 * 64, kUntouched);
            const int known = GetParam().kernel(lanes, count, c.bit_index, c.partial_byte, inputs.data());
            for (int k = 0; k < 6; ++k)
                EXPECT_EQ(inputs[static_cast<size_t>(6 * at + k)], c.expected[k])
                    << c.what << ", input " << k << ", count " << count;
            EXPECT_EQ(known, c.known) << c.what << ", count " << count;
        }
    }
}

// Lanes drawn either anywhere in 16 bits or from the ends of the range; the
// flags from their eight legal values.
void draw_lanes(std::mt19937& random, bool extreme, ContextInputLanes& lanes) {
    static constexpr int16_t kExtremes[] = {-32768, -32767, -2048, -1, 0, 1, 255, 256, 2047, 4095, 32767};
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(kExtremes)) - 1);
    std::uniform_int_distribution<int> flag(0, 7);
    std::uniform_int_distribution<int> byte(0, 255);
    auto draw = [&] { return extreme ? kExtremes[pick(random)] : static_cast<int16_t>(any(random)); };
    for (int i = 0; i < ContextInputLanes::kMaxContexts; ++i) {
        lanes.run[i] = draw();
        lanes.run_byte[i] = extreme ? draw() : static_cast<int16_t>(byte(random));
        lanes.probability[i] = draw();
        lanes.stretched[i] = draw();
        const int f = flag(random);
        lanes.flags[i] = static_cast<uint16_t>((f & 1 ? ContextInputLanes::kOnlyOnes : 0) |
                                               (f & 2 ? ContextInputLanes::kOnlyZeros : 0) | (f & 4 ? kKnown : 0));
    }
}

// Every count 0..64 (whole groups, every tail of each group size), every
// bit position, the inputs starting at every offset of a 16-byte block: the
// same inputs and count as the reference, nothing written outside them.
TEST_P(SimdContextInputsVariant, MatchesTheScalarReferenceForEveryCount) {
    std::mt19937 random(777);
    for (int count = 0; count <= ContextInputLanes::kMaxContexts; ++count) {
        for (int bit_index = 0; bit_index < 8; ++bit_index) {
            const bool extreme = (count + bit_index) % 3 == 0;
            ContextInputLanes lanes;
            draw_lanes(random, extreme, lanes);
            // The bits so far behind a leading 1; now and then an arbitrary
            // 16-bit node, which the definition handles all the same.
            uint32_t node = (1u << bit_index) | (random() & ((1u << bit_index) - 1));
            if (extreme && bit_index == 5) node = random() & 0xFFFF;
            const int offset = static_cast<int>(random() % 8);

            std::vector<int16_t> expected(kGuard + 6 * 64 + kGuard, kUntouched), actual = expected;
            const int expected_known =
                context_inputs_scalar(lanes, count, bit_index, node, expected.data() + kGuard + offset);
            const int known = GetParam().kernel(lanes, count, bit_index, node, actual.data() + kGuard + offset);
            ASSERT_EQ(known, expected_known) << "count " << count << ", bit " << bit_index;
            for (size_t k = 0; k < actual.size(); ++k) {
                const int at = static_cast<int>(k) - kGuard - offset;
                ASSERT_EQ(actual[k], expected[k])
                    << (at < 0 || at >= 6 * count ? "outside the inputs" : "input") << " " << at << ", count " << count
                    << ", bit " << bit_index << (extreme ? ", extreme lanes" : "");
            }
            // Equal to the reference everywhere, so exact if the reference is.
            const auto first = expected.begin() + kGuard + offset;
            ASSERT_TRUE(std::all_of(expected.begin(), first, [](int16_t v) { return v == kUntouched; }));
            ASSERT_TRUE(std::all_of(first + 6 * count, expected.end(), [](int16_t v) { return v == kUntouched; }));
        }
    }
}

}  // namespace
}  // namespace vorlix
