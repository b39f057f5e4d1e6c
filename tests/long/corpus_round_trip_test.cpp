// SPDX-License-Identifier: MIT
// Long check (label "long", not run by CI): the whole corpus as one
// directory tree, compressed and extracted at levels 1, 5 and 8, with the
// archive sizes printed. Run it with `ctest --preset long`.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/vorlix_runner.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;

class CorpusRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(CorpusRoundTrip, ExtractsEveryFileExactly) {
    const int level = GetParam();
    TempDir dir;
    fs::copy(test_data() / "corpus", dir / "corpus", fs::copy_options::recursive);
    const RunResult c = run_vorlix(dir.path(), {level_option(level), "corpus"});
    ASSERT_EQ(c.status, 0) << c.out << c.err;
    const RunResult x = run_vorlix(dir.path(), {"-d", "corpus.vorlix", "out"});
    ASSERT_EQ(x.status, 0) << x.out << x.err;
    int64_t total = 0;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "corpus")) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = fs::relative(entry.path(), dir.path());
        EXPECT_TRUE(read_file(entry.path()) == read_file(dir / "out" / relative)) << relative;
        total += static_cast<int64_t>(entry.file_size());
        ++files;
    }
    std::printf("level %d: %d files, %lld -> %lld bytes\n", level, files, static_cast<long long>(total),
                static_cast<long long>(fs::file_size(dir / "corpus.vorlix")));
}

INSTANTIATE_TEST_SUITE_P(Levels, CorpusRoundTrip, ::testing::Values(1, 5, 8));

}  // namespace
}  // namespace vorlix::testing
