// SPDX-License-Identifier: MIT
#include "model/bilevel_image_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/model_harness.hpp"

namespace vorlix {
namespace {

using testing::ModelBench;
using testing::read_corpus_file;

constexpr int kRowBytes = 216;
constexpr int kRowPixels = kRowBytes * 8;

TEST(BilevelImageModel, IndicesStayInTheirOwnRegionsOnARealImage) {
    // Rows 400..419 of a fax page with 1728-pixel rows.
    const std::vector<uint8_t> image = read_corpus_file("text/calgary/pic", 400 * kRowBytes, 20 * kRowBytes);
    ASSERT_EQ(image.size(), static_cast<size_t>(20 * kRowBytes));
    ModelBench bench(1);
    BilevelImageModel model(bench.run);
    uint32_t lowest[3] = {~0u, ~0u, ~0u}, highest[3] = {0, 0, 0};
    bench.code_text(image, [&](NeuralMixer& mixer) {
        model.predict(mixer);
        for (int k = 0; k < 3; ++k) {
            lowest[k] = std::min(lowest[k], model.index(k));
            highest[k] = std::max(highest[k], model.index(k));
        }
    });
    EXPECT_LE(highest[0], 255u);
    EXPECT_GE(lowest[1], 256u);
    EXPECT_LE(highest[1], 511u);
    EXPECT_GE(lowest[2], 512u);
    EXPECT_LE(highest[2], 66047u);
    EXPECT_GT(highest[2], 512u + 0x4000) << "the image should reach the upper pixel terms";
}

// Codes three rows with one black pixel each (S three rows up, Q two rows up,
// P one row up) and then a white row, checking, for every pixel of that row,
// which neighbours the first two indices see.
TEST(BilevelImageModel, IndicesSeeTheNeighboursAboveAtTheRightPlaces) {
    constexpr int S = 7, Q = 1008, P = 1003;  // a byte's last pixel, a byte's first, and one inside
    std::string rows(4 * kRowBytes, '\0');
    auto set_pixel = [&](int row, int x) { rows[static_cast<size_t>(row * kRowBytes + x / 8)] |= static_cast<char>(0x80 >> (x % 8)); };
    set_pixel(0, S);
    set_pixel(1, Q);
    set_pixel(2, P);

    ModelBench bench(1);
    BilevelImageModel model(bench.run);
    const uint32_t row_start = 3 * kRowBytes;
    int checked = 0;
    bench.code_text(rows, [&](NeuralMixer& mixer) {
        model.predict(mixer);
        const CodingState& s = bench.run.state;
        if (s.position < row_start || s.position >= row_start + kRowBytes) return;
        const int x = static_cast<int>(s.position - row_start) * 8 + s.bit_index;  // the pixel being predicted
        // index 0: above-right, above, above-left in bits 3..5; the pixels one
        // and two to the left two rows up in bits 6..7.
        const uint32_t expected0 = 8u * (x == P - 1) + 16u * (x == P) + 32u * (x == P + 1) + 64u * (x == Q + 1) +
                                   128u * (x == Q + 2);
        // index 1: the row above from three right to one left in bits 1..5;
        // directly two rows up in bit 6, three rows up in bit 7.
        uint32_t expected1 = 256 + 64u * (x == Q) + 128u * (x == S);
        for (int m = 1; m <= 5; ++m) expected1 += (x == P - 4 + m) ? 1u << m : 0;
        EXPECT_EQ(model.index(0), expected0) << "pixel " << x;
        EXPECT_EQ(model.index(1), expected1) << "pixel " << x;
        ++checked;
    });
    EXPECT_EQ(checked, kRowPixels);
}

}  // namespace
}  // namespace vorlix
