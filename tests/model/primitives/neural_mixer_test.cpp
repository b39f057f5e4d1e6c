// SPDX-License-Identifier: MIT
// The neural mixer: its shape and memory charge, the per-bit protocol
// (zero filling, resets, the untrained first bit), a first bit worked by
// hand, and a longer run held against a literal model of the two layers on
// every kernel variant.
#include "model/primitives/neural_mixer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "core/run_context.hpp"
#include "model/primitives/mixer_kernel_variants.hpp"
#include "model/primitives/probability_domain.hpp"

namespace vorlix {
namespace {

struct ShapeCase {
    int n, m, s, w;
    int expected_inputs;
};

TEST(NeuralMixer, ConstructionRoundsInputsAndBuildsTheSecondLayer) {
    const ShapeCase cases[] = {
        {800, 3088, 7, 128, 800},
        {7, 1, 1, 32767, 8},
        {1, 3, 2, -5, 8},
        {9, 2, 3, 0, 16},
    };
    for (const auto& c : cases) {
        RunContext run;
        const int64_t before = run.ledger.in_use();
        NeuralMixer mixer(run, c.n, c.m, c.s, c.w);
        EXPECT_EQ(mixer.input_count(), c.expected_inputs) << "n " << c.n;
        EXPECT_EQ(mixer.added_count(), 0);
        EXPECT_EQ(mixer.selected_count(), 0);
        for (int k = 0; k < c.m; ++k)
            for (int i = 0; i < c.expected_inputs; ++i) ASSERT_EQ(mixer.weight_set(k)[i], c.w) << "set " << k;
        for (int i = 0; i < c.s; ++i) EXPECT_EQ(mixer.output(i), 2048);

        // Inputs and weights are 16-byte aligned 16-bit arrays (2 bytes per
        // element plus 16); selections and outputs 32-bit.
        int64_t charge = (c.expected_inputs * 2 + 16) + (int64_t{c.expected_inputs} * c.m * 2 + 16) + c.s * 4 * 2;
        NeuralMixer* second = mixer.second_layer();
        if (c.s > 1) {
            ASSERT_NE(second, nullptr);
            const int second_inputs = (c.s + 7) & ~7;
            EXPECT_EQ(second->input_count(), second_inputs);
            EXPECT_EQ(second->weight_set_count(), 1);
            EXPECT_EQ(second->selector_count(), 1);
            EXPECT_EQ(second->second_layer(), nullptr);
            for (int i = 0; i < second_inputs; ++i) EXPECT_EQ(second->weight_set(0)[i], 32767);
            EXPECT_EQ(second->output(0), 2048);
            charge += (second_inputs * 2 + 16) * 2 + 4 * 2;
        } else {
            EXPECT_EQ(second, nullptr);
        }
        EXPECT_EQ(run.ledger.in_use() - before, charge) << "n " << c.n << ", m " << c.m << ", s " << c.s;
    }
}

// The first bit of a fresh mixer (n 2, 4 sets, 2 selectors, weight 8192),
// worked by hand:
//   inputs (512, 0, 0...), selections set 1 and set 2 (base 2 + context 0);
//   first layer: (512 * 8192) >> 8 = 16384, >> 5 = 512, logistic 3607 for both;
//   second layer: inputs logit(3607) = 512 twice, weights 32767:
//     (512 * 32767 * 2) >> 8 = 131068, >> 8 = 511, logistic(511) = 3605.
// Training on bit 0, first layer: err = -3607 * 7 = -25249, a = 1024,
//   (1024 * -25249) >> 16 = -395, +1 = -394, >> 1 = -197: weight 7995.
// Second layer (trained inside the next predict): err = -3605 * 7 = -25235,
//   gives the same step -197: weight 32570.
TEST(NeuralMixer, FirstBitWorkedByHand) {
    RunContext run;
    NeuralMixer mixer(run, 2, 4, 2, 8192);
    mixer.update();
    mixer.add(512);
    mixer.add(0);
    mixer.select(1, 2);
    mixer.select(0, 2);
    EXPECT_EQ(mixer.predict(), 3605);
    EXPECT_EQ(mixer.output(0), 3607);
    EXPECT_EQ(mixer.output(1), 3607);
    EXPECT_EQ(mixer.second_layer()->inputs()[0], 512);
    EXPECT_EQ(mixer.second_layer()->inputs()[1], 512);

    run.state.bit = 0;
    mixer.update();
    const int expected_first_weight[4] = {8192, 7995, 7995, 8192};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(mixer.weight_set(k)[0], expected_first_weight[k]) << "set " << k;
        EXPECT_EQ(mixer.weight_set(k)[1], 8192) << "a zero input does not train, set " << k;
    }
    EXPECT_EQ(mixer.second_layer()->weight_set(0)[0], 32767) << "the second layer trains in predict";

    mixer.add(0);
    mixer.select(0, 4);
    mixer.predict();
    EXPECT_EQ(mixer.second_layer()->weight_set(0)[0], 32570);
    EXPECT_EQ(mixer.second_layer()->weight_set(0)[1], 32570);
    EXPECT_EQ(mixer.second_layer()->weight_set(0)[2], 32767) << "filler inputs do not train";
}

TEST(NeuralMixer, UpdateWithoutSelectionsTrainsNothingAndResets) {
    RunContext run;
    NeuralMixer mixer(run, 16, 4, 2, 100);
    for (int i = 0; i < 16; ++i) mixer.add(2047);
    run.state.bit = 1;
    mixer.update();
    EXPECT_EQ(mixer.added_count(), 0);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 16; ++i) ASSERT_EQ(mixer.weight_set(k)[i], 100);

    // The next bit's inputs start again at element 0 and its selections at
    // set 0: ranges 3 and 1 put the two selections on sets 2 and 3.
    mixer.add(-3);
    EXPECT_EQ(mixer.inputs()[0], -3);
    mixer.select(2, 3);
    mixer.select(0, 1);
    mixer.predict();
    EXPECT_EQ(mixer.selected_count(), 2);
    mixer.update();
    EXPECT_EQ(mixer.selected_count(), 0);
    // One training step for input -3 on bit 1: sat(2x) = -6 times the error.
    auto trained = [](int output) { return 100 + ((((-6 * 7 * (4096 - output)) >> 16) + 1) >> 1); };
    const int expected[4] = {100, 100, trained(mixer.output(0)), trained(mixer.output(1))};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(mixer.weight_set(k)[0], expected[k]) << "set " << k;
    EXPECT_NE(expected[2], 100) << "the step must be visible";

    // Selections restart at set 0 after the update.
    mixer.add(5);
    mixer.select(1, 2);
    mixer.select(0, 2);
    mixer.predict();
    mixer.update();
    EXPECT_NE(mixer.weight_set(1)[0], 100);
    EXPECT_EQ(mixer.weight_set(0)[0], 100);
}

// Under a run's table shift a large mixer builds a power of two of weight
// sets and every selection lands on one of them (its set number modulo the
// count); a small one, and every mixer at shift 0, keeps all its sets and
// selections. Set numbers beyond the sets built would write outside the
// weights (the asan preset sees it).
TEST(NeuralMixer, UnderATableShiftSelectionsShareTheSetsBuilt) {
    struct Case {
        int n, m, s, shift;
        int expected_sets;
        int context, range;  // a second selection after one of (0, 1)
        int expected_set;
    };
    const Case cases[] = {
        {800, 3088, 7, 10, 4, 1537, 3087, 2},   // 3088 sets of 800 weights: 4096 weights at the floor
        {800, 3088, 7, 0, 3088, 1537, 3087, 1538},
        {32, 800, 4, 10, 128, 300, 799, 45},    // the JPEG mixer's shape
        {16, 4, 2, 10, 4, 2, 3, 3},             // below the floor: kept whole
        {8, 3, 2, 40, 3, 1, 2, 2},              // three sets, unmasked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n " << c.n << " m " << c.m << " shift " << c.shift);
        RunContext run;
        run.scale_tables_for_fuzzing(c.shift);
        const int64_t before = run.ledger.in_use();
        NeuralMixer mixer(run, c.n, c.m, c.s, 100);
        ASSERT_EQ(mixer.weight_set_count(), c.expected_sets);
        const int64_t weights = int64_t{mixer.input_count()} * c.expected_sets * 2 + 16;
        const int64_t second = c.s > 1 ? (((c.s + 7) & ~7) * 2 + 16) * 2 + 4 * 2 : 0;
        EXPECT_EQ(run.ledger.in_use() - before, (mixer.input_count() * 2 + 16) + weights + c.s * 4 * 2 + second);

        // One input, two selections: set 0 and the case's set train, no other.
        mixer.add(-3);
        mixer.select(0, 1);
        mixer.select(c.context, c.range);
        mixer.predict();
        run.state.bit = 1;
        mixer.update();
        for (int k = 0; k < c.expected_sets; ++k) {
            const bool trained = k == 0 || k == c.expected_set;
            EXPECT_EQ(mixer.weight_set(k)[0] != 100, trained) << "set " << k;
        }
    }
}

// The caller's limits, checked in builds with checks (no NDEBUG): one input
// or one selection too many, or a selection past the last weight set, stops
// the run at once; the same calls within the limits go through, a context
// beyond its own range included (selections may share sets). A release
// build checks nothing on the per-bit path.
TEST(NeuralMixer, BuildsWithChecksStopAtCallsBeyondTheLimits) {
#ifdef NDEBUG
    GTEST_SKIP() << "a release build compiles the checks out";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        int inputs;                 // add() calls (the mixer holds 16)
        int extend;                 // then one extend() of this many
        std::vector<std::pair<int, int>> selections;  // (context, range): 2 selectors, 8 sets
        bool stops;
    };
    const Case cases[] = {
        {"all inputs and selections", 16, 0, {{3, 4}, {3, 4}}, false},
        {"an input too many", 17, 0, {}, true},
        {"an extend past the inputs", 10, 7, {}, true},
        {"an extend to the last input", 10, 6, {}, false},
        {"a selection too many", 0, 0, {{0, 2}, {0, 2}, {0, 2}}, true},
        {"a context past its range, within the sets", 0, 0, {{6, 4}}, false},
        {"a context at the weight-set count", 0, 0, {{8, 4}}, true},
        {"a second selection past the last set", 0, 0, {{0, 4}, {4, 5}}, true},
        {"a negative context", 0, 0, {{-1, 4}}, true},
    };
    for (const Case& c : cases) {
        auto calls = [&c] {
            RunContext run;
            NeuralMixer mixer(run, 16, 8, 2, 0);
            for (int i = 0; i < c.inputs; ++i) mixer.add(1);
            if (c.extend > 0) mixer.extend(c.extend);
            for (const auto& [context, range] : c.selections) mixer.select(context, range);
        };
        if (c.stops) {
            EXPECT_DEATH(calls(), "") << c.what;
        } else {
            calls();
        }
    }
#endif
}

TEST(NeuralMixer, PredictFillsUnusedInputsOfTheLastGroupWithZeros) {
    RunContext run;
    NeuralMixer mixer(run, 16, 1, 2, 8192);
    // A full bit leaves nonzero inputs in every position...
    for (int i = 0; i < 16; ++i) mixer.add(1000 + i);
    mixer.select(0, 0);
    mixer.select(0, 1);
    mixer.predict();
    mixer.update();
    // ...a shorter bit must not see them: positions 3..7 become 0 and the
    // second group is not summed at all.
    mixer.add(64);
    mixer.add(64);
    mixer.add(64);
    mixer.select(0, 0);
    mixer.select(0, 1);
    mixer.predict();
    EXPECT_EQ(mixer.added_count(), 8);
    for (int i = 3; i < 8; ++i) EXPECT_EQ(mixer.inputs()[i], 0) << i;
    EXPECT_EQ(mixer.inputs()[8], 1008) << "beyond the last group nothing is touched";
    const int16_t* set = mixer.weight_set(0);
    int32_t sum = 0;
    for (int i = 0; i < 8; i += 2) sum += (mixer.inputs()[i] * set[i] + mixer.inputs()[i + 1] * set[i + 1]) >> 8;
    EXPECT_EQ(mixer.output(0), logistic(sum >> 5));
}

class NeuralMixerVariantSmallSteps : public KernelVariantTest {};

INSTANTIATE_TEST_SUITE_P(All, NeuralMixerVariantSmallSteps,
                         ::testing::ValuesIn(built_mixer_kernels(true)),
                         kernel_variant_name);

// After a 1 predicted at 4095 the error is 7, the smallest that can move a
// weight: an input of 4682 (sat(2x) * 7 = 65548) moves its weight by 1, one of
// 4681 (65534) moves nothing. The mixer leaves steps out that cannot move any
// weight; this holds it to the boundary, on every kernel variant.
TEST_P(NeuralMixerVariantSmallSteps, SmallestMovingErrorStillTrains) {
    struct Case {
        int16_t x;
        int expected_step;
    };
    const Case cases[] = {{4682, 1}, {4681, 0}, {16384, 2}, {-32768, -2}};
    for (const auto& c : cases) {
        RunContext run;
        // Weights 30000 (or -30000 for a negative input) put the output at 4095.
        const int w = c.x > 0 ? 30000 : -30000;
        NeuralMixer mixer(run, 8, 1, 2, w);
        mixer.use_kernels(GetParam());
        mixer.update();
        mixer.add(c.x);
        // A range of 0 leaves the base where it is: set 0 is selected twice.
        mixer.select(0, 0);
        mixer.select(0, 1);
        mixer.predict();
        ASSERT_EQ(mixer.output(0), 4095) << "x " << c.x;
        ASSERT_EQ(mixer.output(1), 4095) << "x " << c.x;
        run.state.bit = 1;
        mixer.update();
        // The set was selected twice, so it takes the step twice.
        EXPECT_EQ(mixer.weight_set(0)[0], w + 2 * c.expected_step) << "x " << c.x;
    }
}

// A literal model of the mixer, written from the definition without the
// class's code or kernels: plain int vectors, one weight set per vector.
struct ReferenceLayer {
    int inputs_size;
    std::vector<int> inputs;
    std::vector<std::vector<int>> weights;
    std::vector<int> selected;
    std::vector<int> outputs;
    int context_base = 0;
    int saturated_steps = 0;  // training steps that hit the end of the weight range

    ReferenceLayer(int n, int m, int s, int w)
        : inputs_size((n + 7) / 8 * 8),
          inputs(static_cast<size_t>(inputs_size), 0),
          weights(static_cast<size_t>(m), std::vector<int>(static_cast<size_t>(inputs_size), w)),
          outputs(static_cast<size_t>(s), 2048) {}

    static int clamp16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

    int dot(const std::vector<int>& w, int n) const {
        int sum = 0;
        for (int k = 0; k < n; k += 2) sum += (inputs[k] * w[k] + inputs[k + 1] * w[k + 1]) >> 8;
        return sum;
    }

    void train(int bit, int n) {
        for (size_t i = 0; i < selected.size(); ++i) {
            int err = ((bit << 12) - outputs[i]) * 7;
            auto& w = weights[static_cast<size_t>(selected[i])];
            for (int k = 0; k < n; ++k) {
                int step = clamp16(((clamp16(2 * inputs[k]) * err) >> 16) + 1) >> 1;
                saturated_steps += w[k] + step != clamp16(w[k] + step);
                w[k] = clamp16(w[k] + step);
            }
        }
        selected.clear();
        context_base = 0;
    }
};

struct ReferenceMixer {
    ReferenceLayer first, second;
    int added = 0, second_added = 0;
    ReferenceMixer(int n, int m, int s, int w) : first(n, m, s, w), second(s, 1, 1, 32767) {}

    void update(int bit) {
        first.train(bit, added);
        added = 0;
    }
    void add(int x) { first.inputs[static_cast<size_t>(added++)] = x; }
    void select(int context, int range) {
        first.selected.push_back(first.context_base + context);
        first.context_base += range;
    }
    int predict(int previous_bit) {
        while (added % 8) first.inputs[static_cast<size_t>(added++)] = 0;
        second.train(previous_bit, second_added);
        second_added = 0;
        for (size_t i = 0; i < first.selected.size(); ++i) {
            first.outputs[i] = logistic(first.dot(first.weights[static_cast<size_t>(first.selected[i])], added) >> 5);
            second.inputs[static_cast<size_t>(second_added++)] = logit(first.outputs[i]);
        }
        second.selected.push_back(0);
        while (second_added % 8) second.inputs[static_cast<size_t>(second_added++)] = 0;
        second.outputs[0] = logistic(second.dot(second.weights[0], second_added) >> 8);
        return second.outputs[0];
    }
};

class NeuralMixerVariant : public KernelVariantTest {};

INSTANTIATE_TEST_SUITE_P(All, NeuralMixerVariant,
                         ::testing::ValuesIn(built_mixer_kernels(true)),
                         kernel_variant_name);

// Three selectors over ranges 4, 3 and 5 (one of them past its range, as
// the JPEG model's second selection does), a varying number of inputs per
// bit, and bits that follow the inputs' sign three times in four. Weights
// start near the top of their range and the second input takes the ends of
// the 16-bit range on some bits, which drives weights into saturation.
TEST_P(NeuralMixerVariant, MatchesALiteralModelOverManyBits) {
    constexpr int kInputs = 37, kSets = 12, kSelectors = 3;
    RunContext run;
    NeuralMixer mixer(run, kInputs, kSets, kSelectors, 30000);
    mixer.use_kernels(GetParam());
    ReferenceMixer reference(kInputs, kSets, kSelectors, 30000);

    std::mt19937 random(7);
    std::uniform_int_distribution<int> stretched(-2047, 2047);
    int bit = 0;
    for (int step = 0; step < 400; ++step) {
        run.state.bit = bit;
        mixer.update();
        reference.update(bit);

        const int count = 1 + static_cast<int>(random() % kInputs);
        int signal = 0;
        for (int i = 0; i < count; ++i) {
            int x = i == 0 ? (step % 50 < 25 ? 2047 : -2047) : stretched(random);
            if (i == 1 && step % 3 == 0) x = random() % 2 ? 32767 : -32768;
            signal += x;
            mixer.add(x);
            reference.add(x);
        }
        const int contexts[kSelectors] = {static_cast<int>(random() % 4), static_cast<int>(random() % 3),
                                          static_cast<int>(random() % 5)};
        const int ranges[kSelectors] = {4, 3, 5};
        for (int j = 0; j < kSelectors; ++j) {
            int context = j == 1 && step % 7 == 0 ? 4 : contexts[j];
            mixer.select(context, ranges[j]);
            reference.select(context, ranges[j]);
        }
        ASSERT_EQ(mixer.predict(), reference.predict(bit)) << "step " << step;
        for (int j = 0; j < kSelectors; ++j) ASSERT_EQ(mixer.output(j), reference.first.outputs[j]) << "step " << step;
        bit = (signal > 0) != (random() % 4 == 0) ? 1 : 0;
    }
    for (int k = 0; k < kSets; ++k)
        for (int i = 0; i < mixer.input_count(); ++i)
            ASSERT_EQ(mixer.weight_set(k)[i], reference.first.weights[k][i]) << "set " << k << ", input " << i;
    for (int i = 0; i < 8; ++i) ASSERT_EQ(mixer.second_layer()->weight_set(0)[i], reference.second.weights[0][i]);
    EXPECT_GT(reference.first.saturated_steps, 0) << "the run should drive weights into saturation";
}

}  // namespace
}  // namespace vorlix
