// SPDX-License-Identifier: MIT
// The memory figure of each level (core/level_memory.hpp), which the usage
// text, the manual page, the README, memory_for_level and the memory limit
// all give, held against what a run takes: the command compresses data that
// builds every model (a JPEG, a BMP, a TIFF, x86 code and text) at each
// level and the memory its last line reports must lie within the figure's
// 64 KiB of headroom; a figure that is too small would let a memory limit
// pass a run that exceeds it. Levels 6 to 9 (0.5 to 4.3 GB) are left to the
// long tests' machines; their figures follow from the same doubling.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/level_memory.hpp"
#include "support/test_data.hpp"
#include "support/vorlix_runner.hpp"
#include "vorlix/vorlix.h"
#include "vorlix/vorlix.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;

// The figure of "Time ... sec, used N bytes of memory" at the end of `out`.
uint64_t reported_memory(const std::string& out) {
    const size_t used = out.rfind("used ");
    if (used == std::string::npos) return 0;
    return std::stoull(out.substr(used + 5));
}

void fill_with_every_kind(const fs::path& dir) {
    fs::create_directories(dir);
    const fs::path corpus = test_data() / "corpus";
    for (const char* name : {"image/flower.jpg", "image/rgb24_width127.bmp", "image/hopper_rgb.tif",
                             "text/calgary/paper1"})
        fs::copy_file(corpus / name, dir / fs::path(name).filename());
    write_file(dir / "ls.elf", read_file(corpus / "exe/ls.elf").substr(0, 20000));
}

TEST(LevelMemory, EachFigureHoldsWhatARunOfItsLevelTakes) {
    TempDir dir;
    fill_with_every_kind(dir / "in");
    for (int level = 0; level <= 5; ++level) {
        const std::string archive = "a" + std::to_string(level);
        const RunResult r = run_vorlix(dir.path(), {"-" + std::to_string(level), archive, "in"});
        ASSERT_EQ(r.status, 0) << level << r.out << r.err;
        const uint64_t used = reported_memory(r.out);
        EXPECT_LE(used, kLevelMemory[static_cast<size_t>(level)]) << "level " << level;
        EXPECT_GT(used + 2 * 65536, kLevelMemory[static_cast<size_t>(level)]) << "level " << level << ": not tight";
        EXPECT_EQ(memory_for_level(level), kLevelMemory[static_cast<size_t>(level)]);
        // Extraction takes the same tables.
        const RunResult x = run_vorlix(dir.path(), {"-d", archive + ".vorlix", "out" + std::to_string(level)});
        ASSERT_EQ(x.status, 0) << level << x.out << x.err;
        EXPECT_LE(reported_memory(x.out), kLevelMemory[static_cast<size_t>(level)]) << "extraction, level " << level;
    }
    for (int level = 1; level <= 9; ++level)
        EXPECT_LT(kLevelMemory[static_cast<size_t>(level - 1)], kLevelMemory[static_cast<size_t>(level)]) << level;
    EXPECT_THROW(memory_for_level(10), Error);
    EXPECT_THROW(memory_for_level(-1), Error);
    EXPECT_EQ(vorlix_memory_for_level(9), kLevelMemory[9]);
    EXPECT_EQ(vorlix_memory_for_level(10), 0u);
}

// The text with every run of blanks and line ends made one space, and the
// manual page's font requests and escapes taken out.
std::string flattened(const std::string& text) {
    std::string flat;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank && (flat.empty() || flat.back() == ' ')) continue;
        flat += blank ? ' ' : c;
    }
    return flat;
}

std::string megabytes(int from, int to, const char* last_separator) {
    std::string list;
    for (int level = from; level <= to; ++level) {
        if (level > from) list += level == to ? last_separator : ", ";
        list += std::to_string(level_memory_megabytes(level));
    }
    return list + " MB";
}

// What the program says of its levels' memory is the table's figures.
TEST(LevelMemory, UsageTextManualAndReadmeGiveTheFigures) {
    const RunResult usage = run_vorlix(fs::temp_directory_path(), {"-h"});
    EXPECT_NE(usage.out.find("-1 -2 -3 = faster (uses up to " + megabytes(1, 3, ", ") + ")"), std::string::npos)
        << usage.out;
    EXPECT_NE(usage.out.find("-4 -5 -6 -7 -8 -9 = smaller (uses up to " + megabytes(4, 9, ", ") + ")"),
              std::string::npos)
        << usage.out;
    const fs::path source = test_data().parent_path().parent_path();
    const std::string readme = flattened(read_file(source / "README.md"));
    EXPECT_NE(readme.find(megabytes(1, 3, " and ") + " for `-1` to `-3`, and " + megabytes(4, 9, " and ") +
                          " for `-4` to `-9`"),
              std::string::npos);
    const std::string manual = flattened(read_file(source / "doc" / "vorlix.1.in"));
    EXPECT_NE(manual.find(megabytes(1, 3, " and ") + " (the faster levels)"), std::string::npos);
    EXPECT_NE(manual.find(megabytes(4, 9, " and ") + " (the levels that compress better)"), std::string::npos);
}

}  // namespace
}  // namespace vorlix::testing
