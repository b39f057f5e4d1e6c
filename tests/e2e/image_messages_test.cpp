// SPDX-License-Identifier: MIT
// The image messages of a file's line ("BMP %dx%d ", "TIFF %dx%dx%d "): the
// image models report what they recognise in compression and extraction
// alike, and the driver prints each report, so both directions print the
// same messages. Through the vorlix command, for the corpus images and the
// malformed ones (which print none).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/vorlix_runner.hpp"

namespace vorlix {
namespace {

namespace fs = std::filesystem;

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ImageMessages, PrintedAlikeWhenCompressingAndExtracting) {
    struct Case {
        const char* file;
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
    for (const Case& c : cases) {
        const testing::TempDir dir;
        const fs::path& root = dir.path();
        fs::create_directories(root / "out");
        const fs::path source = testing::test_data() / "corpus" / c.file;
        fs::copy_file(source, root / source.filename());
        const std::string name = source.filename().string();
        const std::string compressing = testing::run_vorlix(root, {"-1", name}).out;
        const std::string extracting = testing::run_vorlix(root, {"-d", name + ".vorlix", "out"}).out;
        ASSERT_TRUE(fs::exists(root / "out" / name)) << c.file;
        EXPECT_EQ(fs::file_size(root / "out" / name), fs::file_size(source)) << c.file;
        for (const std::string& out : {compressing, extracting}) {
            if (c.message) {
                EXPECT_EQ(count_of(out, c.message), 1) << c.file << ":\n" << out;
            } else {
                EXPECT_EQ(count_of(out, "BMP "), 0) << c.file << ":\n" << out;
                EXPECT_EQ(count_of(out, "TIFF "), 0) << c.file << ":\n" << out;
            }
        }
    }
}

}  // namespace
}  // namespace vorlix
