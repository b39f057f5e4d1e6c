// SPDX-License-Identifier: MIT
// The harness of the model tests: drives models bit by bit the way the bit
// predictor and the model set do (advance the coding state and the history
// by the bit just coded, then call the model), without the coder. TestRun is
// a run alone, for tests that call a model or the predictor themselves;
// ModelBench adds a small mixer with one weight set, so that a test can read
// what a model added.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/coding_state_advance.hpp"
#include "core/run_context.hpp"
#include "model/primitives/neural_mixer.hpp"
#include "support/test_data.hpp"

namespace vorlix::testing {

// Advances the coding state exactly as the bit predictor does.
inline void advance_coding_state(RunContext& run, int bit) {
    run.state.bit = bit;
    advance_coding_state(run.state, run.history);
}

// One run with its history sized as a compress run sizes it (or as given).
struct TestRun {
    explicit TestRun(int level, int64_t history_bytes = 0) {
        run.state.compression_level = level;
        run.history.resize(history_bytes > 0 ? history_bytes : int64_t{1} << (19 + level));
    }
    RunContext run;
};

// One general model's bench, the way the model set drives it: the coding
// state advances, the mixer trains, the model adds its inputs, the mixer
// predicts.
struct ModelBench : TestRun {
    explicit ModelBench(int level) : TestRun(level, int64_t{1} << 16), mixer(run, 512, 1, 1, 128) {}

    // Codes one bit: advances the coding state, then runs `model_step` (which
    // calls the model's predict with this bench's mixer). Returns the number
    // of inputs the model added.
    template <class Step>
    int code_bit(int bit, Step&& model_step) {
        advance_coding_state(run, bit);
        mixer.update();
        model_step(mixer);
        const int added = mixer.added_count();
        mixer.select(0, 1);
        mixer.predict();
        return added;
    }

    template <class Step>
    void code_byte(int c, Step&& model_step) {
        for (int i = 7; i >= 0; --i) code_bit((c >> i) & 1, model_step);
    }

    template <class Step>
    void code_text(std::span<const uint8_t> bytes, Step&& model_step) {
        for (uint8_t c : bytes) code_byte(c, model_step);
    }

    template <class Step>
    void code_text(const std::string& text, Step&& model_step) {
        for (unsigned char c : text) code_byte(c, model_step);
    }

    NeuralMixer mixer;
};

// Runs a fresh model over `bytes` and returns the number of inputs it added
// at each bit. The first seven entries belong to the stream's first byte,
// before any byte has been completed.
template <class Model, class Predict>
std::vector<int> input_counts(std::span<const uint8_t> bytes, int level, Predict predict) {
    ModelBench bench(level);
    Model model(bench.run);
    std::vector<int> counts;
    auto step = [&](NeuralMixer& mixer) { predict(model, mixer, bench.run.state); };
    for (uint8_t c : bytes) {
        for (int i = 7; i >= 0; --i) counts.push_back(bench.code_bit((c >> i) & 1, step));
    }
    return counts;
}

// The per-bit count of added inputs, summarised as how many bits deviated
// from the expected count (so a failure names the first deviating bit).
struct InputCountCheck {
    int first_deviation = -1;
    int value_there = 0;
};

inline InputCountCheck check_input_counts(const std::vector<int>& counts, int during_first_byte, int afterwards) {
    for (size_t i = 0; i < counts.size(); ++i) {
        const int expected = i < 7 ? during_first_byte : afterwards;
        if (counts[i] != expected) return {static_cast<int>(i), counts[i]};
    }
    return {};
}

}  // namespace vorlix::testing
