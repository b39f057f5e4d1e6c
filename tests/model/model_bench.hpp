// A small harness for driving one general model bit by bit, the way the
// model set does: the coding state and history advance exactly as the bit
// predictor advances them, then the mixer trains, the model adds its inputs,
// and the mixer predicts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/coding_state_advance.hpp"
#include "core/run_context.hpp"
#include "model/primitives/neural_mixer.hpp"

namespace vorlix::testing {

struct ModelBench {
    explicit ModelBench(int level) : mixer(run, 512, 1, 1, 128) {
        run.state.compression_level = level;
        run.history.resize(int64_t{1} << 16);
    }

    // Codes one bit: advances the coding state, then runs `model_step` (which
    // calls the model's predict with this bench's mixer). Returns the number
    // of inputs the model added.
    template <class Step>
    int code_bit(int bit, Step&& model_step) {
        run.state.bit = bit;
        advance_coding_state(run.state, run.history);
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
    void code_text(const std::string& text, Step&& model_step) {
        for (unsigned char c : text) code_byte(c, model_step);
    }

    RunContext run;
    NeuralMixer mixer;
};

inline std::string read_test_file(const char* relative, long offset, size_t length) {
    const std::string path = std::string(VORLIX_TEST_DATA) + "/" + relative;
    std::string data;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, offset, SEEK_SET);
        data.resize(length);
        data.resize(std::fread(data.data(), 1, length, f));
        std::fclose(f);
    }
    return data;
}

}  // namespace vorlix::testing

namespace vorlix::testing {

// Runs a fresh model over `text` and returns the number of inputs it added
// at each bit. The first seven entries belong to the stream's first byte,
// before any byte has been completed.
template <class Model, class Predict>
std::vector<int> input_counts(const std::string& text, int level, Predict predict) {
    ModelBench bench(level);
    Model model(bench.run);
    std::vector<int> counts;
    auto step = [&](NeuralMixer& mixer) { predict(model, mixer, bench.run.state); };
    for (unsigned char c : text) {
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
