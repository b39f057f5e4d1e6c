// SPDX-License-Identifier: MIT
#include "model/word_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "support/model_harness.hpp"

namespace vorlix {
namespace {

using testing::ModelBench;
using testing::read_corpus_file;

constexpr int kLevel = 1;

// The twenty context values built after `text` has been coded.
std::array<uint32_t, WordModel::kContextCount> contexts_after(const std::string& text) {
    ModelBench bench(kLevel);
    WordModel model(bench.run);
    bench.code_text(text, [&](NeuralMixer& mixer) { model.predict(mixer); });
    std::array<uint32_t, WordModel::kContextCount> x{};
    for (int i = 0; i < WordModel::kContextCount; ++i) x[static_cast<size_t>(i)] = model.context(i);
    return x;
}

constexpr int kColumn = 19;          // col
constexpr int kLastAndAbove = 17;    // b1 * 256 + above
constexpr int kWord = 1;             // the word being written

TEST(WordModel, BeforeTheFirstLineFeedTheColumnCountsFromTheStreamStart) {
    // 300 bytes without a line feed: col = position + 2 up to 255, and the
    // byte above is b1 up to position 253, then the byte at position 252.
    std::string text;
    for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>(32 + (i * 37) % 90));
    ModelBench bench(kLevel);
    WordModel model(bench.run);
    for (size_t n = 1; n <= text.size(); ++n) {
        bench.code_byte(static_cast<unsigned char>(text[n - 1]), [&](NeuralMixer& mixer) { model.predict(mixer); });
        const uint32_t b1 = static_cast<unsigned char>(text[n - 1]);
        const uint32_t above = n <= 253 ? b1 : static_cast<unsigned char>(text[252]);
        ASSERT_EQ(model.context(kColumn), std::min<uint32_t>(static_cast<uint32_t>(n) + 2, 255)) << "after " << n;
        ASSERT_EQ(model.context(kLastAndAbove), b1 * 256 + above) << "after " << n;
    }
}

TEST(WordModel, ColumnAndAboveFollowLineFeedsOnly) {
    struct Case {
        const char* text;
        uint32_t column;
        char above;
    };
    const Case cases[] = {
        {"abc\ndef\n", 1, 'd'},    // first byte of a line: above is column 1 of the line before
        {"abc\ndef\ng", 2, 'e'},
        {"abc\ndef\ngh", 3, 'f'},
        {"ab\rcd", 7, 'd'},        // a carriage return starts no line
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        const auto x = contexts_after(text);
        const uint32_t b1 = static_cast<unsigned char>(text.back());
        EXPECT_EQ(x[kColumn], c.column) << c.text;
        EXPECT_EQ(x[kLastAndAbove], b1 * 256 + static_cast<uint32_t>(c.above)) << c.text;
    }
}

TEST(WordModel, WordHashesFoldCaseAndShiftOncePerRunOfNonLetters) {
    // Contexts built from words and the unfolded last byte only (not the
    // raw byte pairs or the column).
    const int word_contexts[] = {0, 1, 2, 3, 4, 7, 8, 9, 14, 15};
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"Hello", "hello", true},        // folded word, same last byte
        {"ab cd", "AB  cd", true},       // a second non-letter shifts nothing
        {"ab cd", "ab. cd", true},       // punctuation and space: one word end
        {"ab cd", "ab c d", false},      // an extra word
        {"ab cd", "xy cd", false},       // the previous word counts
        {"x\xe9t\xe9 ab", "x\xe9t ab", false},  // bytes 128..255 are letters
    };
    for (const Case& c : cases) {
        const auto xa = contexts_after(c.a);
        const auto xb = contexts_after(c.b);
        bool all_equal = true;
        for (int i : word_contexts) all_equal = all_equal && xa[static_cast<size_t>(i)] == xb[static_cast<size_t>(i)];
        EXPECT_EQ(all_equal, c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
    }
    // The unfolded last byte still tells the case apart.
    EXPECT_EQ(contexts_after("H")[kWord], contexts_after("h")[kWord]);
    EXPECT_NE(contexts_after("H")[0], contexts_after("h")[0]);
}

TEST(WordModel, NonLettersEndTheWord) {
    for (const char* text : {"ab1", "ab,", "ab ", "ab\n", "ab\x7f"}) EXPECT_EQ(contexts_after(text)[kWord], 0u) << text;
    for (const char* text : {"ab", "abZ", "ab\x80", "ab\xff"}) EXPECT_NE(contexts_after(text)[kWord], 0u) << text;
}

}  // namespace
}  // namespace vorlix
