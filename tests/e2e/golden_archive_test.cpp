// End-to-end: archives written by independent implementations of the format
// (tests/data/golden, see its README). vorlix must write each one byte for
// byte from the same files under the same names, and extract each one back
// to the originals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/vorlix_runner.hpp"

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
    {"ls-L0", 0, {{"ls.elf", "exe/ls.elf"}}},
};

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

TEST_P(GoldenArchive, WritesTheSameBytes) {
    const Golden& g = GetParam();
    TempDir dir;
    place_sources(dir, g);
    // One stored name X: "vorlix -L X" writes X.vorlix. Several: the first
    // argument names the archive only.
    std::vector<std::string> arguments = {"-" + std::to_string(g.level)};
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

INSTANTIATE_TEST_SUITE_P(Archives, GoldenArchive, ::testing::ValuesIn(kGoldens),
                         [](const ::testing::TestParamInfo<Golden>& info) {
                             std::string name = info.param.archive;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace vorlix::testing
