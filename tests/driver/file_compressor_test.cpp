// SPDX-License-Identifier: MIT
// Compressing one file: segment bounds (each segment opens with its own
// block header), and a file that shrinks after it was listed, which must
// still leave an archive whose later files extract correctly.
#include "driver/file_compressor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/fatal_error.hpp"
#include "driver/archive_header.hpp"
#include "driver/extract_run.hpp"
#include "support/vorlix_runner.hpp"
#include "support/captured_output.hpp"

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using testing::letters;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

struct Listed {
    std::string path;
    int32_t size;  // as listed in the header, whatever the file holds now
};

struct Compressed {
    std::string out;
    std::string err;
    std::vector<bool> results;
    bool spilled = false;
};

// Where the compressor stages its segments: `memory_bytes` 0 leaves its
// defaults.
struct Staging {
    std::string directory;
    size_t memory_bytes = 0;
    const MemoryInputs* memory = nullptr;  // inputs by name instead of files
};

// Writes an archive at `archive_path` the way a compress run does, but with
// the sizes given rather than measured.
Compressed compress_listed(const std::string& archive_path, int level, const std::vector<Listed>& files,
                           const Staging& staging = {}) {
    testing::CapturedOutput out;
    testing::CapturedOutput err;
    Compressed result;
    {
        RunContext run;
        run.state.compression_level = level;
        std::FILE* archive = std::fopen(archive_path.c_str(), "wb+");
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closes(archive, &std::fclose);
        std::string list;
        for (const Listed& f : files) list += std::to_string(f.size) + "\t" + fs::path(f.path).filename().string() + "\r\n";
        write_archive_header(archive, level, list.c_str());
        run.history.resize(int64_t{1} << (19 + level));
        ArithmeticCoder coder(run, CoderMode::COMPRESS, archive);
        BlockDecoder decoder;
        FileCompressor compressor(run, coder, decoder, archive, Console{out.get(), err.get(), nullptr}, staging.memory);
        if (staging.memory_bytes > 0) compressor.stage_in(staging.directory, staging.memory_bytes);
        for (const Listed& f : files) result.results.push_back(compressor.compress(f.path.c_str(), f.size));
        result.spilled = compressor.has_spilled();
        coder.flush();
    }
    result.out = out.text();
    result.err = err.text();
    return result;
}

int extract_into(const std::string& archive_path, const std::string& target) {
    testing::CapturedOutput out;
    RunContext run;
    return run_extraction(run, Console{out.get(), out.get(), nullptr}, archive_path.c_str(), target.c_str());
}

TEST(FileCompressor, EachSegmentOfTheBoundOpensWithItsOwnBlock) {
    TempDir dir;
    const int64_t bound = int64_t{1} << 22;  // level 0
    for (const int64_t size : {bound, bound + 1}) {
        const std::string data = letters(static_cast<size_t>(size), 1);
        write_file(dir / "in", data);
        const std::string archive = (dir / "a.vorlix").string();
        const Compressed c = compress_listed(archive, 0, {{(dir / "in").string(), static_cast<int32_t>(size)}});
        EXPECT_EQ(c.err, "");
        const std::string bytes = read_file(archive);
        const std::string header = std::string("vorlix -0\r\n") + std::to_string(size) + "\tin\r\n\x1a";
        ASSERT_EQ(bytes.substr(0, header.size()), header);
        std::string expected = std::string("\0\x00\x40\x00\x00", 5) + data.substr(0, static_cast<size_t>(bound));
        if (size > bound) expected += std::string("\0\0\0\0\x01", 5) + data.substr(static_cast<size_t>(bound));
        EXPECT_TRUE(bytes.substr(header.size()) == expected) << "size " << size;
        // The line ends with the coded size: every block header counts.
        const std::string coded = std::to_string(expected.size());
        EXPECT_TRUE(c.out.ends_with(coded + std::string(12 - coded.size(), ' ') + "\n")) << c.out.substr(c.out.size() - 40);
    }
}

// A segment larger than the staging keeps in memory goes on in an unnamed
// file in the directory given, and the archive is the one a staging all in
// memory writes: for a file, and for an input read through a callback (which
// cannot seek, so its raw bytes are staged as well). The data is machine
// code, so the staged blocks are transformed bytes, not a copy of the input;
// the segment straddles the memory part at a byte that is no block boundary
// of the file's reads. Nothing is left in the directory.
TEST(FileCompressor, ASegmentBeyondTheStagingMemorySpillsAndWritesTheSameArchive) {
    const std::string code = read_file(testing::test_data() / "corpus/exe/ls.elf").substr(0, 90000) + letters(40000, 3);
    const int32_t size = static_cast<int32_t>(code.size());
    std::vector<StreamEntry> entries(1);
    entries[0].name = "in";
    entries[0].size = code.size();
    size_t read_at = 0;
    entries[0].read = [&](uint8_t* buffer, size_t capacity) -> int64_t {
        const size_t n = std::min(capacity, std::min<size_t>(code.size() - read_at, 777));
        std::memcpy(buffer, code.data() + read_at, n);
        read_at += n;
        return static_cast<int64_t>(n);
    };
    const MemoryInputs streamed(entries);
    for (const int level : {0, 1}) {
        TempDir dir;
        write_file(dir / "in", code);
        const std::string reference_path = (dir / "reference.vorlix").string();
        const Compressed reference = compress_listed(reference_path, level, {{(dir / "in").string(), size}});
        EXPECT_FALSE(reference.spilled);
        const std::string expected = read_file(reference_path);
        fs::remove(reference_path);
        fs::create_directory(dir / "spill");
        struct Case {
            size_t memory_bytes;
            bool from_callback;
        };
        for (const Case c : {Case{1, false}, Case{70001, false}, Case{70001, true}, Case{size_t{1} << 20, true}}) {
            const std::string what = "level " + std::to_string(level) + " memory " + std::to_string(c.memory_bytes) +
                                     (c.from_callback ? " callback" : " file");
            read_at = 0;
            const std::string archive = (dir / "a.vorlix").string();
            const Compressed r =
                compress_listed(archive, level, {{c.from_callback ? "in" : (dir / "in").string(), size}},
                                Staging{(dir / "spill").string(), c.memory_bytes, c.from_callback ? &streamed : nullptr});
            EXPECT_EQ(r.results, std::vector<bool>{true}) << what << r.err;
            EXPECT_EQ(r.spilled, c.memory_bytes < code.size()) << what;
            EXPECT_TRUE(read_file(archive) == expected) << what;
            EXPECT_TRUE(fs::is_empty(dir / "spill")) << what;
            fs::create_directory(dir / "out");
            EXPECT_EQ(extract_into(archive, (dir / "out").string()), 0) << what;
            EXPECT_TRUE(read_file(dir / "out/in") == code) << what;
            fs::remove_all(dir / "out");
        }
    }
}

// A spill that cannot be made ends the run with the directory and the
// system's reason; a segment that fits the memory needs no file at all.
TEST(FileCompressor, ASpillThatCannotBeMadeEndsTheRun) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows spills to the user's temporary folder, not to the directory given";
#endif
    TempDir dir;
    const std::string data = letters(5000, 2);
    write_file(dir / "in", data);
    const std::string missing = (dir / "no such directory").string();
    const std::string archive = (dir / "a.vorlix").string();
    EXPECT_EQ(compress_listed(archive, 0, {{(dir / "in").string(), 5000}}, Staging{missing, 5000 + 5}).results,
              std::vector<bool>{true});
    try {
        compress_listed(archive, 0, {{(dir / "in").string(), 5000}}, Staging{missing, 4096});
        ADD_FAILURE() << "a spill into a missing directory succeeded";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.text, "temporary file in " + missing + ": No such file or directory\n");
        EXPECT_EQ(e.stream, MessageStream::ERR);
        EXPECT_EQ(e.code, Result::IO_ERROR);
        EXPECT_EQ(e.subject, missing);
    }
}

// A file listed with more bytes than it holds when its turn comes. The
// missing bytes are stored as 255, the message says so, and the next file
// of the archive still extracts exactly: the stream stayed in step.
TEST(FileCompressor, AFileThatShrankKeepsTheStreamInStep) {
    const std::string code = read_file(testing::test_data() / "corpus/exe/ls.elf").substr(0, 20000);
    for (const int level : {0, 1}) {
        TempDir dir;
        write_file(dir / "shrunk", code);
        write_file(dir / "after", letters(3000, 1));
        const std::string archive = (dir / "a.vorlix").string();
        const int32_t listed = static_cast<int32_t>(code.size()) + 5000;
        const Compressed c = compress_listed(
            archive, level, {{(dir / "shrunk").string(), listed}, {(dir / "after").string(), 3000}});
        EXPECT_EQ(c.results, (std::vector<bool>{false, true}));
        EXPECT_NE(c.out.find("Transform fails at 20000, input=-1 decoded="), std::string::npos) << c.out;
        EXPECT_EQ(c.err, (dir / "shrunk").string() +
                             ": the file ended at 20000 of 25000 bytes while it was archived; the rest is stored as "
                             "bytes 255\n");

        fs::create_directory(dir / "out");
        EXPECT_EQ(extract_into(archive, (dir / "out").string()), 0) << "level " << level;
        EXPECT_TRUE(read_file(dir / "out/shrunk") == code + std::string(5000, '\xff')) << "level " << level;
        EXPECT_TRUE(read_file(dir / "out/after") == letters(3000, 1)) << "level " << level;
    }
}

// A file that cannot be opened when its turn comes (it was deleted after it
// was listed) or is no longer a regular file (a directory took its place) is
// coded like a file that shrank to nothing: its listed bytes are stored as
// 255, a line says why, and the next file still extracts exactly.
TEST(FileCompressor, AFileThatCannotBeReadKeepsTheStreamInStep) {
#if defined(_WIN32)
    GTEST_SKIP() << "the C library's fstat of a directory opened in a file's place says regular file there: the read fails, reported with the system's reason instead";
#endif
    struct Case {
        const char* what;
        bool make_directory;  // else nothing is there at all
        std::string reason;
    };
    const Case cases[] = {
        {"deleted", false, ": No such file or directory when its turn came; its 25000 bytes are stored as bytes 255\n"},
        {"a directory now", true, ": no longer a regular file when its turn came; its 25000 bytes are stored as bytes 255\n"},
    };
    for (const Case& c : cases) {
        for (const int level : {0, 2}) {
            TempDir dir;
            if (c.make_directory) fs::create_directory(dir / "gone");
            write_file(dir / "after", letters(3000, 1));
            const std::string archive = (dir / "a.vorlix").string();
            const Compressed r =
                compress_listed(archive, level, {{(dir / "gone").string(), 25000}, {(dir / "after").string(), 3000}});
            EXPECT_EQ(r.results, (std::vector<bool>{false, true})) << c.what;
            EXPECT_EQ(r.err, (dir / "gone").string() + c.reason) << c.what;
            // A file not opened has nothing to transform.
            EXPECT_EQ(r.out.find("Transform fails"), std::string::npos) << c.what << r.out;

            if (c.make_directory) fs::remove(dir / "gone");
            fs::create_directory(dir / "out");
            EXPECT_EQ(extract_into(archive, (dir / "out").string()), 0) << c.what << " level " << level;
            EXPECT_TRUE(read_file(dir / "out/gone") == std::string(25000, '\xff')) << c.what << " level " << level;
            EXPECT_TRUE(read_file(dir / "out/after") == letters(3000, 1)) << c.what << " level " << level;
        }
    }
}

}  // namespace
}  // namespace vorlix
