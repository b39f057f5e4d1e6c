// Test support: drives a single model bit by bit the way the bit predictor
// does (advance the coding state and the history by the bit just coded, then
// call the model), without the coder. The model's inputs land in a small
// mixer with one weight set, so that a test can read what was added.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/coding_state_advance.hpp"
#include "core/run_context.hpp"
#include "model/primitives/neural_mixer.hpp"

namespace vorlix::test {

inline std::vector<uint8_t> read_corpus_file(const std::string& relative, size_t limit = SIZE_MAX) {
    std::ifstream in(std::string(VORLIX_TEST_DATA) + "/corpus/" + relative, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > limit) bytes.resize(limit);
    return bytes;
}

// Advances the coding state exactly as the bit predictor does.
inline void advance_coding_state(RunContext& run, int bit) {
    run.state.bit = bit;
    advance_coding_state(run.state, run.history);
}

// One run with its history sized as a compress run sizes it.
struct TestRun {
    explicit TestRun(int level, int64_t history_bytes = 0) {
        run.state.compression_level = level;
        run.history.resize(history_bytes > 0 ? history_bytes : int64_t{1} << (19 + level));
    }
    RunContext run;
};

}  // namespace vorlix::test
