// SPDX-License-Identifier: MIT
// The segment staging: bytes come back exactly, whatever part of them went
// to the spill file, through reads, seeks and reuse; the spill file never
// has a name in its directory; a spill that cannot be made is a failure
// that names the directory.
#include "driver/segment_staging.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fatal_error.hpp"
#include "support/vorlix_runner.hpp"

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using testing::letters;
using testing::TempDir;

void stage(SegmentStaging& staging, const std::string& bytes, size_t piece) {
    staging.clear();
    ByteSink sink(staging.sink());
    for (size_t at = 0; at < bytes.size(); at += piece)
        sink.write(reinterpret_cast<const uint8_t*>(bytes.data()) + at, std::min(piece, bytes.size() - at));
    ASSERT_TRUE(sink.flush());
}

std::string read_all(ByteSource& source) {
    std::string back;
    for (int c = source.get(); c != EOF; c = source.get()) back += static_cast<char>(c);
    return back;
}

TEST(SegmentStaging, BytesComeBackExactlyAcrossMemoryAndFile) {
    struct Case {
        size_t memory_bytes;
        size_t size;
        size_t piece;  // the writes' sizes
    };
    const size_t block = ByteSource::kBlockSize;
    const Case cases[] = {
        {4096, 0, 1},           {4096, 4096, 4096},       {4096, 4097, 4096},          {4096, 4097, 1},
        {1, 3 * block + 7, 1000}, {block, 2 * block, block}, {block + 3, 5 * block + 1, 333},
    };
    for (const Case& c : cases) {
        const std::string what = "memory " + std::to_string(c.memory_bytes) + " size " + std::to_string(c.size) +
                                 " piece " + std::to_string(c.piece);
        TempDir dir;
        SegmentStaging staging(dir.path().string(), c.memory_bytes);
        const std::string bytes = letters(c.size, 5);
        stage(staging, bytes, c.piece);
        EXPECT_EQ(staging.size(), static_cast<int64_t>(c.size)) << what;
        EXPECT_EQ(staging.has_spilled(), c.size > c.memory_bytes) << what;
        EXPECT_TRUE(fs::is_empty(dir.path())) << what;

        // Offsets are the caller's: the first byte at 1000.
        ByteSource source = staging.source(1000);
        EXPECT_TRUE(read_all(source) == bytes) << what;
        for (const size_t at : {c.size, c.size / 2, c.memory_bytes, size_t{0}, c.size > 0 ? c.size - 1 : 0}) {
            if (at > c.size) continue;
            ASSERT_TRUE(source.seek(1000 + static_cast<int64_t>(at))) << what << " at " << at;
            EXPECT_EQ(source.position(), 1000 + static_cast<int64_t>(at));
            EXPECT_TRUE(read_all(source) == bytes.substr(at)) << what << " at " << at;
        }
        EXPECT_FALSE(source.seek(999)) << what;
        EXPECT_FALSE(source.seek(1000 + static_cast<int64_t>(c.size) + 1)) << what;

        // Reused for a shorter segment: the file still holds the longer one's
        // tail, which must not be read as part of this one.
        const std::string shorter = letters(c.size / 3 + c.memory_bytes / 2, 6);
        stage(staging, shorter, c.piece);
        ByteSource again = staging.source();
        EXPECT_TRUE(read_all(again) == shorter) << what;
        EXPECT_EQ(staging.failed(), 0) << what;
    }
}

TEST(SegmentStaging, TheSpillFileHasNoNameEitherWay) {
    for (const bool unnamed : {true, false}) {
        TempDir dir;
        std::FILE* file = open_anonymous_file(dir.path().string(), unnamed);
        ASSERT_NE(file, nullptr) << std::strerror(errno);
        EXPECT_TRUE(fs::is_empty(dir.path())) << "unnamed " << unnamed;
        ASSERT_GE(std::fputs("spilled", file), 0);
        std::rewind(file);
        char back[8] = {};
        EXPECT_EQ(std::fread(back, 1, 7, file), 7u);
        EXPECT_STREQ(back, "spilled");
        std::fclose(file);
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

TEST(SegmentStaging, ASpillThatCannotBeMadeIsAFailureNamingTheDirectory) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows spills to the user's temporary folder, not to the directory given";
#endif
    TempDir dir;
    const std::string missing = (dir / "gone").string();
    SegmentStaging staging(missing, 100);
    stage(staging, letters(100, 1), 7);  // fits: no file needed
    EXPECT_EQ(staging.failed(), 0);
    staging.check();

    staging.clear();
    ByteSink sink(staging.sink());
    const std::string bytes = letters(101, 1);
    sink.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_FALSE(sink.flush());
    EXPECT_EQ(staging.failed(), ENOENT);
    try {
        staging.check();
        ADD_FAILURE() << "check() passed a failed spill";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.text, "temporary file in " + missing + ": No such file or directory\n");
    }
    // Nothing staged can be read back after the failure.
    ByteSource source = staging.source();
    EXPECT_EQ(source.get(), EOF);
    EXPECT_EQ(source.error(), ENOENT);
}

}  // namespace
}  // namespace vorlix
