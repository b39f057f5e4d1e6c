// Long check (label "long", skipped by CI): the whole corpus as one
// directory input, compressed and extracted at levels 1, 5 and 8; every file
// must come back exactly. Prints the archive size and the seconds each way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vorlix {
namespace {

namespace fs = std::filesystem;

std::vector<char> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double run_in(const fs::path& dir, const std::string& arguments) {
    const auto start = std::chrono::steady_clock::now();
    const std::string command = "cd '" + dir.string() + "' && '" VORLIX_BINARY "' " + arguments + " >/dev/null </dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class CorpusRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(CorpusRoundTrip, WholeCorpus) {
    const int level = GetParam();
    const fs::path root = fs::temp_directory_path() / ("vorlix_corpus_" + std::to_string(level) + "_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "out");
    fs::copy(fs::path(VORLIX_TEST_DATA) / "corpus", root / "corpus", fs::copy_options::recursive);

    const double packing = run_in(root, "-" + std::to_string(level) + " corpus");
    const double unpacking = run_in(root, "-d corpus.vorlix out");

    std::uintmax_t total = 0;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root / "corpus")) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = fs::relative(entry.path(), root);
        ASSERT_TRUE(fs::exists(root / "out" / relative)) << relative;
        EXPECT_TRUE(read_file(entry.path()) == read_file(root / "out" / relative)) << relative;
        total += entry.file_size();
        ++files;
    }
    std::printf("level %d: %d files, %ju -> %ju bytes, %.1f s compressing, %.1f s extracting\n", level, files, total,
                fs::file_size(root / "corpus.vorlix"), packing, unpacking);
    fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Levels, CorpusRoundTrip, ::testing::Values(1, 5, 8),
                         [](const auto& info) { return "L" + std::to_string(info.param); });

}  // namespace
}  // namespace vorlix
