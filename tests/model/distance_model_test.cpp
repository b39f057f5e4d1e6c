// SPDX-License-Identifier: MIT
#include "model/distance_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_harness.hpp"

namespace vorlix {
namespace {

using testing::check_input_counts;
using testing::input_counts;
using testing::ModelBench;
using testing::read_corpus_file;

TEST(DistanceModel, AddsSixInputsPerContextOnceAByteIsComplete) {
    const std::vector<uint8_t> text = read_corpus_file("text/calgary/paper4", 0, 1500);
    ASSERT_EQ(text.size(), 1500u);
    const auto check = check_input_counts(
        input_counts<DistanceModel>(text, 1,
                                    [](DistanceModel& m, NeuralMixer& mixer, const CodingState&) { m.predict(mixer); }),
        0, 18);
    EXPECT_EQ(check.first_deviation, -1) << "bit " << check.first_deviation << " added " << check.value_there;
}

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
