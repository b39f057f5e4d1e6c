// SPDX-License-Identifier: MIT
// The driver's message output: each print is one piece, formatted exactly
// as printf formats it, whether it fits the stack buffer or not; the first
// failure of the receiver is kept and nothing more reaches it; a stdio
// stream gets the bytes and its write errors count.
#include "driver/message_output.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/stream_text.hpp"
#include "support/captured_output.hpp"
#include "support/vorlix_runner.hpp"

namespace vorlix {
namespace {

using testing::CapturedOutput;

std::string formatted(const char* format, const std::string& name, int number) {
    std::string text(static_cast<size_t>(std::snprintf(nullptr, 0, format, name.c_str(), number)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, name.c_str(), number);
    return text;
}

TEST(MessageOutput, EachPrintIsOnePieceFormattedAsPrintfFormatsIt) {
    // Lengths around the stack buffer's 1024 bytes, and far past it (a
    // name of 4096 bytes, escaped, is four times as long).
    for (const size_t name_length : {0, 1, 1000, 1011, 1012, 1013, 1023, 1024, 5000, 17000}) {
        const std::string name(name_length, static_cast<char>('a' + name_length % 26));
        CapturedOutput out;
        out.get()->print("%s: %d -> ", name.c_str(), 123456);
        out.get()->print("%-12d\n", 7);
        out.get()->write("done");
        const std::string first = formatted("%s: %d -> ", name, 123456);
        ASSERT_EQ(out.pieces().size(), 3u) << name_length;
        EXPECT_EQ(out.pieces()[0], first) << name_length;
        EXPECT_EQ(out.pieces()[1], "7           \n");
        EXPECT_EQ(out.text(), first + "7           \ndone") << name_length;
        EXPECT_FALSE(out.get()->failed());
    }
    // An empty text is not handed on at all.
    CapturedOutput out;
    out.get()->print("%s", "");
    out.get()->write("");
    EXPECT_TRUE(out.pieces().empty());
}

// A receiver that refuses its `refuse`-th call (1-based) of either kind.
struct Refusing {
    int refuse;
    std::vector<std::string> calls;

    static bool write(void* context, std::string_view text) {
        auto* self = static_cast<Refusing*>(context);
        self->calls.emplace_back(text);
        return static_cast<int>(self->calls.size()) != self->refuse;
    }
    static bool flush(void* context) {
        auto* self = static_cast<Refusing*>(context);
        self->calls.emplace_back("<flush>");
        return static_cast<int>(self->calls.size()) != self->refuse;
    }
};

TEST(MessageOutput, AFailedReceiverHearsNothingMore) {
    struct Case {
        int refuse;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {1, {"one"}},
        {2, {"one", "<flush>"}},
        {3, {"one", "<flush>", "two 2"}},
        {0, {"one", "<flush>", "two 2", "three", "<flush>"}},  // never refused
    };
    for (const Case& c : cases) {
        Refusing receiver{c.refuse, {}};
        MessageOutput out(MessageOutput::Backend{&receiver, &Refusing::write, &Refusing::flush});
        out.write("one");
        out.flush();
        out.print("two %d", 2);
        out.write("three");
        out.flush();
        EXPECT_EQ(receiver.calls, c.heard) << c.refuse;
        EXPECT_EQ(out.failed(), c.refuse != 0) << c.refuse;
    }
}

TEST(MessageOutput, AStdioStreamGetsTheBytesAndItsWriteErrorsCount) {
    auto stream = testing::stream_with("");
    MessageOutput out(stdio_backend(stream.get()));
    out.print("Extracting %s %ld -> ", "a\\x01b", 12L);
    out.write("done        \n");
    out.flush();
    EXPECT_FALSE(out.failed());
    EXPECT_EQ(testing::contents(stream.get()), "Extracting a\\x01b 12 -> done        \n");

    // A stream that cannot be written (opened for reading only).
    testing::TempDir dir;
    testing::write_file(dir / "r", "x");
    std::FILE* read_only = std::fopen((dir / "r").string().c_str(), "rb");
    ASSERT_NE(read_only, nullptr);
    MessageOutput refused(stdio_backend(read_only));
    refused.write("lost");
    refused.flush();
    EXPECT_TRUE(refused.failed());
    std::fclose(read_only);
}

}  // namespace
}  // namespace vorlix
