// SPDX-License-Identifier: MIT
// End-to-end: archives written by independent implementations of the format
// (tests/data/golden, see its README). vorlix must write each one byte for
// byte from the same files under the same names, and extract each one back
// to the originals.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "support/vorlix_runner.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;

struct StoredFile {
    std::string name;    // as stored in the archive
    std::string source;  // under tests/data/corpus; empty for the empty file
};

struct Golden {
    std::string archive;  // NAME.vorlix under tests/data/golden
    int level;
    std::vector<StoredFile> files;
};

const std::vector<Golden> kGoldens = {
    {"paper4-L0", 0, {{"paper4", "text/calgary/paper4"}}},
    {"paper4-L1", 1, {{"paper4", "text/calgary/paper4"}}},
    {"paper4-L2", 2, {{"paper4", "text/calgary/paper4"}}},
    {"paper4-L3", 3, {{"paper4", "text/calgary/paper4"}}},
    {"paper4-L4", 4, {{"paper4", "text/calgary/paper4"}}},
    {"paper4-L5", 5, {{"paper4", "text/calgary/paper4"}}},
    {"paper4-L6", 6, {{"paper4", "text/calgary/paper4"}}},
    {"paper4-L7", 7, {{"paper4", "text/calgary/paper4"}}},
    {"paper4-L8", 8, {{"paper4", "text/calgary/paper4"}}},
    {"paper4-L9", 9, {{"paper4", "text/calgary/paper4"}}},
    {"obj1-L5", 5, {{"obj1", "text/calgary/obj1"}}},
    {"geo-L8", 8, {{"geo", "text/calgary/geo"}}},
    {"progc-L3", 3, {{"progc", "text/calgary/progc"}}},
    {"pic-L5", 5, {{"pic", "text/calgary/pic"}}},
    {"multi-L5", 5, {{"paper5", "text/calgary/paper5"}, {"empty.txt", ""}, {"progp", "text/calgary/progp"}, {"grammar.lsp", "text/canterbury/grammar.lsp"}}},
    {"multi-L1", 1, {{"xargs.1", "text/canterbury/xargs.1"}, {"empty.txt", ""}, {"fields.c", "text/canterbury/fields.c"}}},
    {"ls-L5", 5, {{"ls.elf", "exe/ls.elf"}}},
    {"ls-L0", 0, {{"ls.elf", "exe/ls.elf"}}},
    {"flower-L5", 5, {{"flower.jpg", "image/flower.jpg"}}},
    {"flower-L1", 1, {{"flower.jpg", "image/flower.jpg"}}},
    {"restart-L4", 4, {{"restart_markers.jpg", "image/restart_markers.jpg"}}},
    {"progressive-L5", 5, {{"progressive.jpg", "image/progressive.jpg"}}},
    {"hopper-bmp-L5", 5, {{"hopper_emboss.bmp", "image/hopper_emboss.bmp"}}},
    {"width127-bmp-L2", 2, {{"rgb24_width127.bmp", "image/rgb24_width127.bmp"}}},
    {"hopper-tif-L6", 6, {{"hopper_rgb.tif", "image/hopper_rgb.tif"}}},
    {"bad-L5", 5, {{"huge_dimensions.bmp", "bad/huge_dimensions.bmp"}, {"broken1.tif", "bad/broken1.tif"}, {"broken2.tif", "bad/broken2.tif"}, {"broken3.tif", "bad/broken3.tif"}, {"junk_header.jpg", "bad/junk_header.jpg"}}},
    {"jpeg-in-text-L5", 5, {{"paper6", "text/calgary/paper6"}, {"flower.jpg", "image/flower.jpg"}, {"paper5", "text/calgary/paper5"}}},
};

// Test names and failure messages show the archive, not the struct's bytes.
void PrintTo(const Golden& g, std::ostream* os) { *os << g.archive; }

class GoldenArchive : public ::testing::TestWithParam<Golden> {};

// Copies the stored files into dir under their stored names.
void place_sources(const TempDir& dir, const Golden& g) {
    for (const StoredFile& f : g.files) {
        if (f.source.empty())
            write_file(dir / f.name, "");
        else
            fs::copy_file(test_data() / "corpus" / f.source, dir / f.name);
    }
}

std::string test_name(const Golden& g);

// Writes the golden archive's files with vorlix (with `threads` > 0, given
// to --threads) and compares the bytes.
void expect_the_same_bytes(const Golden& g, int threads) {
    TempDir dir;
    place_sources(dir, g);
    // One stored name X: "vorlix -L X" writes X.vorlix. Several: the first
    // argument names the archive only. The golden archives are of the bare
    // format: --bare writes no trailer.
    std::vector<std::string> arguments;
    if (threads > 0) arguments.push_back("--threads=" + std::to_string(threads));
    arguments.push_back("--bare");
    arguments.push_back(level_option(g.level));
    std::string written;
    if (g.files.size() == 1) {
        arguments.push_back(g.files[0].name);
        written = g.files[0].name + ".vorlix";
    } else {
        arguments.push_back(g.archive);
        for (const StoredFile& f : g.files) arguments.push_back(f.name);
        written = g.archive + ".vorlix";
    }
    const RunResult r = run_vorlix(dir.path(), arguments);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string expected = read_file(test_data() / "golden" / (g.archive + ".vorlix"));
    const std::string actual = read_file(dir / written);
    ASSERT_EQ(actual.size(), expected.size());
    size_t first_difference = 0;
    while (first_difference < actual.size() && actual[first_difference] == expected[first_difference])
        ++first_difference;
    EXPECT_EQ(first_difference, actual.size()) << "first differing byte";
}

TEST_P(GoldenArchive, WritesTheSameBytes) { expect_the_same_bytes(GetParam(), 0); }

TEST_P(GoldenArchive, ExtractsToTheOriginals) {
    const Golden& g = GetParam();
    TempDir dir;
    fs::copy_file(test_data() / "golden" / (g.archive + ".vorlix"), dir / "g.vorlix");
    const RunResult r = run_vorlix(dir.path(), {"-d", "g.vorlix", "out"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const StoredFile& f : g.files) {
        const std::string original = f.source.empty() ? "" : read_file(test_data() / "corpus" / f.source);
        EXPECT_TRUE(read_file(dir / "out" / f.name) == original) << f.name;
    }
}

// Without --bare the archive is the golden one followed by the trailer,
// which begins with FF FF FF, and a test finds every checksum intact. A few
// of the archives: one of each level kind and a stream of several files.
TEST(GoldenArchiveWithTrailer, IsTheGoldenArchiveFollowedByTheTrailer) {
    for (const char* name : {"paper4-L0", "paper4-L1", "multi-L1", "ls-L0"}) {
        const Golden& g = *std::find_if(kGoldens.begin(), kGoldens.end(), [&](const Golden& x) { return x.archive == name; });
        TempDir dir;
        place_sources(dir, g);
        std::vector<std::string> arguments = {level_option(g.level), g.archive};
        for (const StoredFile& f : g.files) arguments.push_back(f.name);
        const RunResult r = run_vorlix(dir.path(), arguments);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string expected = read_file(test_data() / "golden" / (g.archive + ".vorlix"));
        const std::string actual = read_file(dir / (g.archive + ".vorlix"));
        ASSERT_GT(actual.size(), expected.size() + 3) << name;
        EXPECT_TRUE(actual.substr(0, expected.size() + 3) == expected + "\xff\xff\xff") << name;
        const RunResult t = run_vorlix(dir.path(), {"-t", g.archive + ".vorlix"});
        EXPECT_EQ(t.status, 0) << name << t.out << t.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Archives, GoldenArchive, ::testing::ValuesIn(kGoldens),
                         [](const ::testing::TestParamInfo<Golden>& info) { return test_name(info.param); });

std::string test_name(const Golden& g) {
    std::string name = g.archive;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// The same archives with an explicit thread count: the models then run on
// a thread of their own, ahead of the coder, and the bytes must not change.
// Every archive with 1 to 4 threads is the ctest label "threads"; the
// everyday tests write a few (text at two levels, JPEG, BMP, several files)
// with 1 and 2.
class GoldenArchiveThreads : public ::testing::TestWithParam<std::tuple<Golden, int>> {};

TEST_P(GoldenArchiveThreads, WritesTheSameBytes) { expect_the_same_bytes(std::get<0>(GetParam()), std::get<1>(GetParam())); }

std::string threads_test_name(const ::testing::TestParamInfo<std::tuple<Golden, int>>& info) {
    return test_name(std::get<0>(info.param)) + "_" + std::to_string(std::get<1>(info.param)) + "_threads";
}

INSTANTIATE_TEST_SUITE_P(AllThreadCounts, GoldenArchiveThreads,
                         ::testing::Combine(::testing::ValuesIn(kGoldens), ::testing::Values(1, 2, 3, 4)),
                         threads_test_name);

std::vector<Golden> everyday_subset() {
    std::vector<Golden> subset;
    for (const Golden& g : kGoldens)
        for (const char* name : {"paper4-L1", "paper4-L5", "flower-L5", "hopper-bmp-L5", "jpeg-in-text-L5", "multi-L5"})
            if (g.archive == name) subset.push_back(g);
    return subset;
}

INSTANTIATE_TEST_SUITE_P(EverydayThreadCounts, GoldenArchiveThreads,
                         ::testing::Combine(::testing::ValuesIn(everyday_subset()), ::testing::Values(1, 2)),
                         threads_test_name);

}  // namespace
}  // namespace vorlix::testing
