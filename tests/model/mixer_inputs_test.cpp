// SPDX-License-Identifier: MIT
// What each model adds to the mixer, bit by bit, over real data, held
// against the count the model states (its kMixerInputs): the model set's
// mixer budget is the sum of those counts, so a model that adds more than it
// states would overrun the mixer's inputs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/bilevel_image_model.hpp"
#include "model/distance_model.hpp"
#include "model/executable_model.hpp"
#include "model/indirect_model.hpp"
#include "model/match_model.hpp"
#include "model/recency_model.hpp"
#include "model/sparse_model.hpp"
#include "model/word_model.hpp"
#include "support/model_harness.hpp"

namespace vorlix {
namespace {

using testing::check_input_counts;
using testing::input_counts;
using testing::read_corpus_file;

// The match length and seen count a model set hands the sparse and indirect
// models, varied as they would vary in a real run.
int varied_match_log(const CodingState& s) { return static_cast<int>(s.position * 7 % 256); }
int varied_seen(const CodingState& s) { return static_cast<int>(s.position % 10); }

struct Case {
    const char* model;
    const char* file;
    size_t offset, length;
    // The model's inputs at each bit of `bytes`, a fresh model at level 1.
    std::function<std::vector<int>(const std::vector<uint8_t>& bytes)> counts;
    int during_first_byte;  // before any byte is complete
    int afterwards;         // the count the model states
};

template <class Model>
std::vector<int> plain_counts(const std::vector<uint8_t>& bytes) {
    return input_counts<Model>(bytes, 1, [](Model& m, NeuralMixer& mixer, const CodingState&) { m.predict(mixer); });
}

template <class Model>
std::vector<int> counts_with_match_and_seen(const std::vector<uint8_t>& bytes) {
    return input_counts<Model>(bytes, 1, [](Model& m, NeuralMixer& mixer, const CodingState& s) {
        m.predict(mixer, varied_match_log(s), varied_seen(s));
    });
}

TEST(MixerInputs, EachModelAddsTheCountItStates) {
    const Case cases[] = {
        // Hash-model contexts are set once a byte is complete; counter tables
        // add from the first bit.
        {"SparseModel", "text/calgary/paper4", 0, 1500, counts_with_match_and_seen<SparseModel>, 0,
         SparseModel::kMixerInputs},
        {"DistanceModel", "text/calgary/paper4", 0, 1500, plain_counts<DistanceModel>, 0, DistanceModel::kMixerInputs},
        {"RecencyModel", "text/calgary/paper4", 0, 1500, plain_counts<RecencyModel>, 0, RecencyModel::kMixerInputs},
        {"WordModel", "text/calgary/paper4", 0, 3000, plain_counts<WordModel>, 0, WordModel::kMixerInputs},
        {"IndirectModel", "text/calgary/paper4", 0, 1500, counts_with_match_and_seen<IndirectModel>, 2,
         IndirectModel::kMixerInputs},
        {"BilevelImageModel", "text/calgary/paper4", 0, 1000, plain_counts<BilevelImageModel>,
         BilevelImageModel::kMixerInputs, BilevelImageModel::kMixerInputs},
        {"MatchModel", "text/calgary/paper4", 0, 1500, plain_counts<MatchModel>, MatchModel::kMixerInputs,
         MatchModel::kMixerInputs},
        // Machine code from the middle of a real executable.
        {"ExecutableModel", "exe/ls.elf", 0x5000, 1200, plain_counts<ExecutableModel>, 0,
         ExecutableModel::kMixerInputs},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = read_corpus_file(c.file, c.offset, c.length);
        ASSERT_EQ(bytes.size(), c.length) << c.model << ": " << c.file;
        const auto check = check_input_counts(c.counts(bytes), c.during_first_byte, c.afterwards);
        EXPECT_EQ(check.first_deviation, -1)
            << c.model << ": bit " << check.first_deviation << " added " << check.value_there << ", not "
            << (check.first_deviation < 7 ? c.during_first_byte : c.afterwards);
    }
}

}  // namespace
}  // namespace vorlix
