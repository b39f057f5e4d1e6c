// SPDX-License-Identifier: MIT
// The picture model's messages come from the model itself, so compression
// and extraction print the same ones: through the vorlix command, for the
// corpus images and the malformed ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/vorlix_runner.hpp"

namespace vorlix {
namespace {

namespace fs = std::filesystem;

// Counts overlapping hits too, since each search resumes one character past the previous hit: "aa"
// occurs twice in "aaa".
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(PictureMessages, PrintedAlikeWhenCompressingAndExtracting) {
    struct Case {
        const char* file;
        // The trailing space in each message ends the last number, so "BMP 128x64 " cannot match
        // inside "BMP 128x640 ".
        const char* message;  // null: no picture message at all
    };
    const Case cases[] = {
        {"image/hopper_emboss.bmp", "BMP 128x128 "},
        {"image/rgb24_width127.bmp", "BMP 128x64 "},
        {"image/hopper_rgb.tif", "TIFF 128x128x3 "},
        {"bad/huge_dimensions.bmp", nullptr},
        {"bad/broken1.tif", nullptr},
        {"bad/broken2.tif", nullptr},
        {"bad/broken3.tif", nullptr},
    };
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    const fs::path root = fs::temp_directory_path() / ("vorlix_picture_messages_" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        // Starting empty for each case also clears what a failed ASSERT left behind, as that
        // returns before the final cleanup.
        fs::remove_all(root);
        fs::create_directories(root / "out");
        const fs::path source = fs::path(VORLIX_TEST_DATA) / "corpus" / c.file;
        fs::copy_file(source, root / source.filename());
        const std::string name = source.filename().string();
        const std::string compressing = testing::run_vorlix(root, {"-1", name}).out;
        const std::string extracting = testing::run_vorlix(root, {"-d", name + ".vorlix", "out"}).out;
        // Fatal, because the throwing file_size below would raise an exception on a missing file.
        ASSERT_TRUE(fs::exists(root / "out" / name)) << c.file;
        // Compares lengths only, not contents.
        EXPECT_EQ(fs::file_size(root / "out" / name), fs::file_size(source)) << c.file;
        for (const std::string& out : {compressing, extracting}) {
            // Exactly one hit is required in each direction, so a message that is missing or
            // repeated on either side fails.
            if (c.message) {
                EXPECT_EQ(count_of(out, c.message), 1) << c.file << ":\n" << out;
            } else {
                EXPECT_EQ(count_of(out, "BMP "), 0) << c.file << ":\n" << out;
                EXPECT_EQ(count_of(out, "TIFF "), 0) << c.file << ":\n" << out;
            }
        }
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace vorlix
