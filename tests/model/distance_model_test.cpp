// SPDX-License-Identifier: MIT
#include "model/distance_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/model_harness.hpp"

namespace vorlix {
namespace {

using testing::ModelBench;
using testing::read_corpus_file;

TEST(DistanceModel, MeasuresFromTheByteAfterEachMarker) {
    enum { kZero, kSpace, kLineEnd };
    struct Case {
        std::string text;
        int zero, space, line_end;  // the distances after the text
    };
    const Case cases[] = {
        {"ab", 2, 2, 2},                     // no marker yet: from the stream start
        {"ab ", 3, 0, 3},                    // right after a space
        {"ab c", 4, 1, 4},
        {std::string("a\0b", 3), 1, 3, 3},   // a zero byte
        {"a b\r", 4, 2, 0},                  // carriage return
        {"a b\r\n", 5, 3, 0},                // then line feed: reset again
        {"a b\r\nc", 6, 4, 1},
        {"a b\xff" "c", 5, 3, 1},            // 0xFF is a line end too
        {std::string(300, 'x'), 255, 255, 255},  // capped
        {std::string(300, 'x') + " ", 255, 0, 255},
    };
    for (const Case& c : cases) {
        ModelBench bench(1);
        DistanceModel model(bench.run);
        bench.code_text(c.text, [&](NeuralMixer& mixer) { model.predict(mixer); });
        EXPECT_EQ(model.distance(kZero), c.zero) << c.text;
        EXPECT_EQ(model.distance(kSpace), c.space) << c.text;
        EXPECT_EQ(model.distance(kLineEnd), c.line_end) << c.text;
    }
}

}  // namespace
}  // namespace vorlix
