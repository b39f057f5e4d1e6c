// SPDX-License-Identifier: MIT
// The archive header: its exact bytes, the line reader, and the reader's
// strictness: it takes what the writer writes and refuses every other byte
// at its offset.
#include "driver/archive_header.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fatal_error.hpp"
#include "driver/stream_text.hpp"
#include "support/captured_output.hpp"

namespace vorlix {
namespace {

using testing::contents;
using testing::stream_with;

TEST(LineReader, SplitsAtLfDropsCrAndStopsAtTheTerminator) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;  // returned before the null result
    };
    const std::string long_line(1000, 'x');
    const std::vector<Case> cases = {
        {"ab\r\ncd\n", {"ab", "cd"}},
        {"a\rb\r\n\n", {"ab", ""}},
        {"ab\ncd", {"ab"}},                   // a last line without LF is not returned
        {"ab\n\x1a" "cd\n", {"ab"}},          // 0x1A ends reading
        {"ab\ncd\x1a\n", {"ab"}},             // even with bytes stored for the line
        {"", {}},
        {long_line + "\nz\n", {long_line, "z"}},
    };
    for (const Case& c : cases) {
        MemoryLedger ledger;
        LineReader reader(ledger);
        auto in = stream_with(c.bytes);
        std::vector<std::string> lines;
        while (const char* line = reader.read_line(in.get())) lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << c.bytes.substr(0, 20);
    }
}

TEST(ArchiveHeader, WriterProducesTheDocumentedBytes) {
    auto archive = stream_with("");
    write_archive_header(archive.get(), 5, "1234\tdir/a.txt\r\n0\tdir/b\r\n");
    EXPECT_EQ(std::ftell(archive.get()), 37);  // the coded stream starts here
    EXPECT_EQ(contents(archive.get()), std::string("vorlix -5\r\n1234\tdir/a.txt\r\n0\tdir/b\r\n\x1a"));
}

TEST(ArchiveHeader, CompressModeTakesTheSizesBackFromTheWrittenHeader) {
    MemoryLedger ledger;
    auto archive = stream_with("");
    write_archive_header(archive.get(), 0, "1234\tdir/a.txt\r\n0\tdir/b\r\n77\tc\r\n");
    LineReader reader(ledger);
    FileList files(ledger);
    files.resize(3);
    read_back_sizes(archive.get(), reader, files);
    EXPECT_EQ(files.sizes[0], 1234);
    EXPECT_EQ(files.sizes[1], 0);
    EXPECT_EQ(files.sizes[2], 77);
    EXPECT_EQ(std::ftell(archive.get()), 43);  // at the end: the stream goes there
}

TEST(ArchiveHeader, ReaderReturnsWhatTheWriterWroteAndStopsWhereItEnded) {
    MemoryLedger ledger;
    auto archive = stream_with("");
    write_archive_header(archive.get(), 7, "1234\tdir/a.txt\r\n0\tdir/b\r\n");
    const long stream_start = std::ftell(archive.get());
    std::fputs("STREAM", archive.get());
    std::rewind(archive.get());

    TextBuffer text(ledger);
    FileList files(ledger);
    testing::CapturedOutput out;
    const HeaderReading h = read_archive_header(archive.get(), "a.vorlix", text, files, out.get());
    EXPECT_EQ(h.level, 7);
    EXPECT_TRUE(h.terminated);
    EXPECT_EQ(std::ftell(archive.get()), stream_start);
    EXPECT_EQ(out.text(), "Extracting 2 file(s) from a.vorlix -7\n");
    ASSERT_EQ(files.count, 2);
    EXPECT_EQ(files.sizes[0], 1234);
    EXPECT_STREQ(files.names[0], "dir/a.txt");
    EXPECT_EQ(files.sizes[1], 0);
    EXPECT_STREQ(files.names[1], "dir/b");
}

// Headers that no writer produces, each refused at the offset of the first
// byte out of place; headers cut short, reported as not terminated with the
// complete lines before the cut; and the largest and smallest forms that a
// writer does produce.
TEST(ArchiveHeader, TakesExactlyWhatTheWriterWrites) {
    struct Case {
        const char* what;
        std::string bytes;
        int corrupted_at;  // -1: accepted; -2: not a vorlix file
        bool terminated = true;
        int level = 0;
        std::vector<std::pair<int32_t, std::string>> files = {};
    };
    const std::string l0 = "vorlix -0\r\n";  // 11 bytes: file lines start at 11
    const std::vector<Case> cases = {
        {"empty file", "", -2},
        {"shorter than the magic", "vorlix ", -2},
        {"wrong magic", "vorlik -5\r\n\x1a", -2},
        {"level 10", "vorlix -10\r\n\x1a", 9},
        {"letter for level", "vorlix -a\r\n\x1a", 8},
        {"no level", "vorlix -\r\n\x1a", 8},
        {"text after the level", "vorlix -5 and more\r\n\x1a", 9},
        {"first line ends in LF alone", "vorlix -5\n\x1a", 9},
        {"CR twice", "vorlix -5\r\r\n\x1a", 10},
        {"hexadecimal size", l0 + "0x10\ta\r\n\x1a", 12},
        {"letters for size", l0 + "abc\ta\r\n\x1a", 11},
        {"empty size", l0 + "\ta\r\n\x1a", 11},
        {"space before size", l0 + " 3\ta\r\n\x1a", 11},
        {"plus sign", l0 + "+3\ta\r\n\x1a", 11},
        {"minus sign", l0 + "-5\ta\r\n\x1a", 11},
        {"letters after size", l0 + "3abc\ta\r\n\x1a", 12},
        {"leading zero", l0 + "03\ta\r\n\x1a", 12},
        {"two zeros", l0 + "00\ta\r\n\x1a", 12},
        {"2^31", l0 + "2147483648\ta\r\n\x1a", 20},
        {"2^32", l0 + "4294967296\ta\r\n\x1a", 20},
        {"twenty digits", l0 + "99999999999999999999\ta\r\n\x1a", 20},
        {"empty name", l0 + "3\t\r\n\x1a", 13},
        {"TAB in name", l0 + "3\ta\tb\r\n\x1a", 14},
        {"NUL in name", l0 + "3\ta" + std::string(1, '\0') + "b\r\n\x1a", 14},
        {"terminator in name", l0 + "3\ta\x1a", 14},
        // Read loosely, these lines would make one file named "a", LF, "4", TAB, "b".
        {"file line ends in LF alone", l0 + "3\ta\n4\tb\r\n\x1a", 14},
        {"CR without LF", l0 + "3\ta\rb\n\x1a", 15},
        {"second line broken", l0 + "3\ta\r\n4\tb\r\r\x1a", 20},
        {"no file lines", "vorlix -7\r\n\x1a", -1, true, 7},
        {"largest and smallest sizes", l0 + "2147483647\tbig\r\n0\tzero\r\n\x1a", -1, true, 0,
         {{2147483647, "big"}, {0, "zero"}}},
        {"control bytes and UTF-8 in a name", "vorlix -9\r\n1\t\x1b[2J\xc3\xa9\r\n\x1a", -1, true, 9,
         {{1, "\x1b[2J\xc3\xa9"}}},
        {"cut after the magic", "vorlix -", -1, false},
        {"cut in a line", "vorlix -3\r\n3\ta\r\n12\tb\r", -1, false, 3, {{3, "a"}}},
        {"cut before the terminator", "vorlix -3\r\n3\ta\r\n", -1, false, 3, {{3, "a"}}},
    };
    for (const Case& c : cases) {
        MemoryLedger ledger;
        TextBuffer text(ledger);
        FileList files(ledger);
        auto archive = stream_with(c.terminated ? c.bytes + "STREAM" : c.bytes);
        testing::CapturedOutput out;
        bool fatal = false;
        std::string reason;  // a refusal's message, meant for standard output after what was printed
        HeaderReading h{};
        try {
            h = read_archive_header(archive.get(), "x", text, files, out.get());
        } catch (const FatalError& e) {
            fatal = true;
            reason = e.text;
            EXPECT_EQ(e.stream, MessageStream::OUT) << c.what;
        }
        if (c.corrupted_at == -2) {
            EXPECT_TRUE(fatal) << c.what;
            EXPECT_EQ(out.text() + reason, "x: not a vorlix file\n") << c.what;
            continue;
        }
        if (c.corrupted_at >= 0) {
            EXPECT_TRUE(fatal) << c.what;
            EXPECT_EQ(out.text() + reason, "x: header corrupted at " + std::to_string(c.corrupted_at) + "\n")
                << c.what;
            continue;
        }
        ASSERT_FALSE(fatal) << c.what << ": " << out.text();
        EXPECT_EQ(h.terminated, c.terminated) << c.what;
        ASSERT_EQ(files.count, static_cast<int>(c.files.size())) << c.what;
        for (size_t k = 0; k < c.files.size(); ++k) {
            EXPECT_EQ(files.sizes[k], c.files[k].first) << c.what;
            EXPECT_EQ(files.names[k], c.files[k].second) << c.what;
        }
        // Positioned at the stream; only a complete header announces its files.
        EXPECT_EQ(std::ftell(archive.get()), static_cast<long>(c.bytes.size())) << c.what;
        if (c.terminated) {
            EXPECT_EQ(h.level, c.level) << c.what;
            EXPECT_EQ(out.text(), "Extracting " + std::to_string(c.files.size()) + " file(s) from x -" +
                                               std::to_string(c.level) + "\n")
                << c.what;
        } else {
            EXPECT_EQ(out.text(), "") << c.what;
        }
    }
}

}  // namespace
}  // namespace vorlix
