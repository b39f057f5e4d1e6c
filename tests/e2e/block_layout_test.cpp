// SPDX-License-Identifier: MIT
// End-to-end: a level-0 archive stores the block stream as it is, so its
// bytes show how files were cut: executable code in EXE blocks with their
// sub-header, a JPEG image in a JPEG block.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/vorlix_runner.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;

struct Block {
    int type;
    uint32_t length;        // file bytes the block stands for
    size_t payload_at;      // offset in the archive
    size_t payload_size;
};

uint32_t big_endian(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<uint8_t>(bytes[at + k]);
    return v;
}

// The blocks of a level-0 archive's stream; fails the test if they do not
// end exactly at the archive's end.
std::vector<Block> blocks_of(const std::string& archive) {
    std::vector<Block> blocks;
    size_t at = archive.find('\x1a') + 1;
    while (at + 5 <= archive.size()) {
        Block b{static_cast<uint8_t>(archive[at]), big_endian(archive, at + 1), at + 5, 0};
        b.payload_size = b.length + (b.type == 2 ? 8 : 0);
        blocks.push_back(b);
        at = b.payload_at + b.payload_size;
    }
    EXPECT_EQ(at, archive.size());
    return blocks;
}

std::string archive_level_zero(const TempDir& dir, const fs::path& file) {
    const RunResult r = run_vorlix(dir.path(), {"--bare", "-0", "arch", file.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Transform fails"), std::string::npos);
    return read_file(dir / "arch.vorlix");
}

TEST(BlockLayout, ExecutableCodeIsStoredInExeBlocksWithTheirSubHeader) {
    TempDir dir;
    const fs::path elf = test_data() / "corpus/exe/bash.elf";
    const std::string original = read_file(elf);
    const std::string archive = archive_level_zero(dir, elf);
    const std::vector<Block> blocks = blocks_of(archive);

    int exe_blocks = 0;
    uint64_t position = 0;
    for (const Block& b : blocks) {
        ASSERT_GT(b.length, 0u) << "no empty blocks are written";
        ASSERT_TRUE(b.type == 0 || b.type == 2) << b.type;
        if (b.type == 2) {
            ++exe_blocks;
            EXPECT_EQ(big_endian(archive, b.payload_at), b.length);
            EXPECT_EQ(big_endian(archive, b.payload_at + 4), position) << "begin is the block's file position";
            // The operands were rewritten: the payload is not the raw code.
            EXPECT_NE(archive.substr(b.payload_at + 8, b.length), original.substr(position, b.length));
        } else {
            EXPECT_TRUE(archive.substr(b.payload_at, b.length) == original.substr(position, b.length));
        }
        position += b.length;
    }
    EXPECT_EQ(position, original.size());
    EXPECT_GE(exe_blocks, 1);
    EXPECT_EQ(blocks.front().type, 0) << "a file that is not an image starts with a DEFAULT block";
}

TEST(BlockLayout, AJpegImageIsStoredInAJpegBlock) {
    TempDir dir;
    const fs::path jpeg = test_data() / "corpus/image/flower.jpg";
    const std::string original = read_file(jpeg);
    const std::string archive = archive_level_zero(dir, jpeg);
    const std::vector<Block> blocks = blocks_of(archive);
    ASSERT_FALSE(blocks.empty());
    // The image starts the file: the empty DEFAULT block before it is not written.
    const Block& image = blocks.front();
    EXPECT_EQ(image.type, 1);
    const std::string payload = archive.substr(image.payload_at, image.length);
    EXPECT_TRUE(payload == original.substr(0, image.length));
    EXPECT_EQ(payload.substr(0, 3), "\xff\xd8\xff");
    // It ends with the first marker after the scan (normally end of image).
    ASSERT_GE(payload.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(payload[payload.size() - 2]), 0xFF);
    const uint8_t marker = static_cast<uint8_t>(payload.back());
    EXPECT_TRUE(marker != 0 && (marker & 0xF8) != 0xD0) << int{marker};
    uint64_t total = 0;
    for (const Block& b : blocks) total += b.length;
    EXPECT_EQ(total, original.size());
}

}  // namespace
}  // namespace vorlix::testing
