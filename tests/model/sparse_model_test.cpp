// SPDX-License-Identifier: MIT
#include "model/sparse_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/model_harness.hpp"

namespace vorlix {
namespace {

using testing::ModelBench;
using testing::read_corpus_file;

TEST(SparseModel, ClassifiesOddBytesOnly) {
    struct Case {
        int byte;
        int klass;
    };
    const Case cases[] = {
        {32, 0},  {10, 0},  {98, 0},  {0, 0},    {254, 0},  // every even byte
        {97, 1},  {65, 1},  {'Y', 1}, {'y', 1},             // odd letters
        {33, 2},  {47, 2},  {59, 2},  {63, 2},  {91, 2}, {95, 2}, {123, 2}, {125, 2},
        {13, 3},  {9, 3},   {11, 3},                        // odd white space
        {1, 4},   {49, 4},  {57, 4},  {127, 4}, {129, 4}, {255, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(SparseModel::byte_class(c.byte), c.klass) << "byte " << c.byte;
}

TEST(SparseModel, ClassHistoryTakesThreeBitsPerByteAndIsNeverMasked) {
    ModelBench bench(1);
    SparseModel model(bench.run);
    auto step = [&](NeuralMixer& mixer) { model.predict(mixer, 0, 0); };
    // a (1), carriage return (3), ! (2), b (0)
    bench.code_text("a\r!b", step);
    EXPECT_EQ(model.class_history(), 01320u);
    // Eleven more letters push the older classes out of the word; the
    // oldest letter's class stays in bits 30..31.
    bench.code_text("aaaaaaaaaaa", step);
    uint32_t letters = 0;
    for (int i = 0; i < 11; ++i) letters = letters * 8 + 1;
    EXPECT_EQ(model.class_history(), letters);
}

}  // namespace
}  // namespace vorlix
