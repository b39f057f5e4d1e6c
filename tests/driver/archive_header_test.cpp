// The archive header: its exact bytes, the line reader, and how damaged
// headers are read (the offsets of "header corrupted", sizes such as 12abc,
// a missing terminator).
#include "driver/archive_header.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fatal_error.hpp"
#include "driver/stream_text.hpp"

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

    LineReader reader(ledger);
    TextBuffer text(ledger);
    FileList files(ledger);
    auto out = stream_with("");
    const HeaderReading h = read_archive_header(archive.get(), "a.vorlix", reader, text, files, out.get());
    EXPECT_EQ(h.level, 7);
    EXPECT_TRUE(h.terminated);
    EXPECT_EQ(std::ftell(archive.get()), stream_start);
    EXPECT_EQ(contents(out.get()), "Extracting 2 file(s) from a.vorlix -7\n");
    ASSERT_EQ(files.count, 2);
    EXPECT_EQ(files.sizes[0], 1234);
    EXPECT_STREQ(files.names[0], "dir/a.txt");
    EXPECT_EQ(files.sizes[1], 0);
    EXPECT_STREQ(files.names[1], "dir/b");
}

// How headers that no writer produces are read: the messages with their
// exact offsets, the default level, and what the lenient parse accepts.
TEST(ArchiveHeader, DamagedHeaders) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string out;  // everything printed
        bool fatal;
        int level = 0;
        bool terminated = true;
        std::vector<std::pair<int32_t, std::string>> files = {};
    };
    const std::vector<Case> cases = {
        {"empty file", "", "x: not a vorlix file\n", true},
        {"no LF at all", "vorlix -5 and more", "x: not a vorlix file\n", true},
        {"wrong magic", "vorlik -5\r\n\x1a", "x: not a vorlix file\n", true},
        {"letter for level", "vorlix -q\r\n3\ta\r\n\x1a", "Extracting 1 file(s) from x -5\n", false, 5, true,
         {{3, "a"}}},
        {"magic only", "vorlix -\r\n\x1a", "Extracting 0 file(s) from x -5\n", false, 5},
        // h = 16 (including the terminator); the cursor runs to the text's end.
        {"LF-only line ends", "vorlix -0\n12\ta\n\x1a",
         "Extracting 1 file(s) from x -0\nx: header corrupted at 17\n", true},
        // The first line has no TAB: the name scan takes the next line's and
        // the second file runs past the header (h = 23).
        {"missing TAB", "vorlix -0\r\n12 a\r\n7\tb\r\n\x1a",
         "Extracting 2 file(s) from x -0\nx: header corrupted at 23\n", true},
        {"size 12abc", "vorlix -0\r\n12abc\tn\r\n\x1a", "Extracting 1 file(s) from x -0\n", false, 0, true,
         {{12, "n"}}},
        {"no terminator", "vorlix -3\r\n3\ta\r\n", "Extracting 1 file(s) from x -3\n", false, 3, false,
         {{3, "a"}}},
        {"no terminator, LF only", "vorlix -0\n3\ta\n",
         "Extracting 1 file(s) from x -0\nx: header corrupted at 15\n", true},  // h + 1 again (h = 14)
    };
    for (const Case& c : cases) {
        MemoryLedger ledger;
        LineReader reader(ledger);
        TextBuffer text(ledger);
        FileList files(ledger);
        auto archive = stream_with(c.bytes);
        auto out = stream_with("");
        bool fatal = false;
        std::string reason;  // a refusal's message, meant for standard output after what was printed
        HeaderReading h{};
        try {
            h = read_archive_header(archive.get(), "x", reader, text, files, out.get());
        } catch (const FatalError& e) {
            fatal = true;
            reason = e.text;
            EXPECT_EQ(e.stream, MessageStream::OUT) << c.what;
        }
        EXPECT_EQ(contents(out.get()) + reason, c.out) << c.what;
        EXPECT_EQ(fatal, c.fatal) << c.what;
        if (fatal) continue;
        EXPECT_EQ(h.level, c.level) << c.what;
        EXPECT_EQ(h.terminated, c.terminated) << c.what;
        ASSERT_EQ(files.count, static_cast<int>(c.files.size())) << c.what;
        for (size_t k = 0; k < c.files.size(); ++k) {
            EXPECT_EQ(files.sizes[k], c.files[k].first) << c.what;
            EXPECT_EQ(files.names[k], c.files[k].second) << c.what;
        }
        EXPECT_EQ(std::ftell(archive.get()), static_cast<long>(c.bytes.size())) << c.what;
    }
}

}  // namespace
}  // namespace vorlix
