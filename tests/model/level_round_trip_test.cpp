// SPDX-License-Identifier: MIT
// Round trips through the vorlix command at every compression level, on
// pieces of real files of every kind the models look at (text, a bilevel
// fax image, floating-point data, executables, a spreadsheet), with empty
// files between them, all in one archive so that the model state carries
// from file to file. Extraction must give back every byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/model_harness.hpp"
#include "support/vorlix_runner.hpp"

namespace vorlix {
namespace {

namespace fs = std::filesystem;

struct Piece {
    const char* stored_name;
    const char* source;  // under the corpus; null for an empty file
    size_t offset;       // a slice of the source
    size_t bytes;
};

// Small slices: levels 6 to 9 spread their lookups over hundreds of MB of
// tables, and every level runs in CI, also under the sanitizers.
const Piece kPieces[] = {
    {"paper4", "text/calgary/paper4", 0, 6000},
    {"empty1", nullptr, 0, 0},
    {"pic", "text/calgary/pic", 0, 4000},
    {"geo", "text/calgary/geo", 0, 3000},
    {"empty2", nullptr, 0, 0},
    {"obj2", "text/calgary/obj2", 0, 3000},
    // From inside the code: the segmenter makes an executable block of it.
    {"ls.elf", "exe/ls.elf", 16384, 6000},
    {"kennedy.xls", "text/canterbury/kennedy.xls", 0, 3000},
    {"hopper.bmp", "image/hopper_emboss.bmp", 0, 3000},
    {"empty3", nullptr, 0, 0},
};

std::vector<uint8_t> slice(const Piece& p) {
    if (!p.source) return {};
    return testing::read_corpus_file(p.source, p.offset, p.bytes);
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs vorlix in dir through the shared runner (the target's emulator in a
// cross build, CreateProcessW on Windows); the arguments are split at spaces.
int run_in(const fs::path& dir, const std::string& arguments) {
    std::vector<std::string> words;
    for (size_t start = 0; start < arguments.size();) {
        const size_t end = std::min(arguments.find(' ', start), arguments.size());
        if (end > start) words.push_back(arguments.substr(start, end - start));
        start = end + 1;
    }
    return vorlix::testing::run_vorlix(dir, words).status;
}

class LevelRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(LevelRoundTrip, EveryFileComesBackExactly) {
    const int level = GetParam();
    std::string directory = "vorlix_round_trip_";
    directory += std::to_string(level);
    directory += '_';
    directory += std::to_string(::getpid());
    const fs::path root = fs::temp_directory_path() / directory;
    fs::remove_all(root);
    const fs::path in = root / "in", out = root / "out";
    fs::create_directories(in);
    fs::create_directories(out);

    std::string names;
    for (const Piece& p : kPieces) {
        write_file(in / p.stored_name, slice(p));
        names += std::string(" ") + p.stored_name;
    }
    std::string arguments(1, '-');
    arguments += std::to_string(level);
    arguments += " archive";
    arguments += names;
    ASSERT_EQ(run_in(in, arguments), 0);
    ASSERT_TRUE(fs::exists(in / "archive.vorlix"));
    ASSERT_EQ(run_in(root, "-d in/archive.vorlix out"), 0);

    for (const Piece& p : kPieces) {
        const std::vector<uint8_t> original = read_file(in / p.stored_name);
        ASSERT_TRUE(fs::exists(out / p.stored_name)) << p.stored_name;
        EXPECT_TRUE(read_file(out / p.stored_name) == original) << p.stored_name << " at level " << level;
    }
    fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelRoundTrip, ::testing::Range(1, 10),
                         [](const auto& info) {
                             std::string name(1, 'L');
                             name += std::to_string(info.param);
                             return name;
                         });

}  // namespace
}  // namespace vorlix
