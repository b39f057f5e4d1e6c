// SPDX-License-Identifier: MIT
#include "model/indirect_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/model_harness.hpp"

namespace vorlix {
namespace {

using testing::ModelBench;
using testing::read_corpus_file;

TEST(IndirectModel, RemembersTheBytesThatFollowedEachByteAndPair) {
    ModelBench bench(1);
    IndirectModel model(bench.run);
    auto step = [&](NeuralMixer& mixer) { model.predict(mixer, 0, 0); };
    bench.code_text("xyxz", step);
    EXPECT_EQ(model.followers1('x'), static_cast<uint32_t>('y' * 256 + 'z'));
    EXPECT_EQ(model.followers1('y'), static_cast<uint32_t>('x'));
    EXPECT_EQ(model.followers1('z'), 0u);  // nothing has followed z yet

    bench.code_text("xa", step);  // x followed by y, z, a: the oldest stays in the high bytes
    EXPECT_EQ(model.followers1('x'), static_cast<uint32_t>(('y' * 256 + 'z') * 256 + 'a'));
    bench.code_text("xbxc", step);  // five followers: only the last four remain
    EXPECT_EQ(model.followers1('x'), static_cast<uint32_t>((('z' * 256 + 'a') * 256 + 'b') * 256 + 'c'));

    // Pairs keep two followers.
    bench.code_text("ABCABDABE", step);
    EXPECT_EQ(model.followers2('A', 'B'), static_cast<uint16_t>('D' * 256 + 'E'));
    EXPECT_EQ(model.followers2('B', 'C'), static_cast<uint16_t>('A'));
}

}  // namespace
}  // namespace vorlix
