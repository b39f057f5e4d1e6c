// SPDX-License-Identifier: MIT
#include "transform/block_segmenter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/fatal_error.hpp"
#include "transform/block_decoder.hpp"
#include "support/stream_fixtures.hpp"

namespace vorlix {
namespace {

using testing::Block;
using testing::Bytes;
using testing::Shape;
using testing::TempFile;

constexpr int kDefault = 0, kJpeg = 1, kExe = 2;

Bytes filler(size_t n, uint8_t byte = 0x20) { return Bytes(n, byte); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Runs encode_segment over `count` bytes of `input` from `from`; returns the
// block stream and checks that the input is left after the segment.
Bytes segment(MemoryLedger& ledger, const Bytes& input, int64_t count, int64_t from = 0) {
    TempFile in(input), out;
    fseeko(in.get(), from, SEEK_SET);
    encode_segment(ledger, in.get(), out.get(), count);
    EXPECT_EQ(ftello(in.get()), from + count);
    return out.contents();
}

Bytes segment(const Bytes& input) {
    MemoryLedger ledger;
    return segment(ledger, input, static_cast<int64_t>(input.size()));
}

std::vector<Shape> shapes_of(const Bytes& stream) { return testing::shapes(testing::parse_blocks(stream)); }

// Decodes `count` file bytes from a block stream with a fresh decoder.
Bytes decode(const Bytes& stream, size_t count) {
    BlockDecoder decoder;
    testing::VectorSource source{&stream};
    Bytes out;
    for (size_t k = 0; k < count; ++k) out.push_back(static_cast<uint8_t>(decoder.next_byte(source)));
    EXPECT_EQ(source.position, stream.size()) << "block stream not consumed exactly";
    return out;
}

// A minimal baseline JPEG: SOI + application marker, `frame_gap` bytes, the
// frame header, `scan_gap` bytes, the start of scan, scan data holding
// stuffed bytes and restart markers, and the end-of-image marker.
struct JpegShape {
    uint8_t app = 0xE0;
    uint8_t frame = 0xC0;
    uint8_t precision = 8;
    size_t frame_gap = 10;
    size_t scan_gap = 10;
};

Bytes jpeg(const JpegShape& s = {}) {
    return concat({{0xFF, 0xD8, 0xFF, s.app, 0x00, 0x10},
                   filler(s.frame_gap, 0x4A),
                   {0xFF, s.frame, 0x00, 0x11, s.precision},
                   filler(s.scan_gap, 0x11),
                   {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD7, 0x78},
                   {0xFF, 0xD9}});
}

// Indexes (from the image's first byte) the detector keys on: the byte that
// completes the SOI pattern, the frame's precision byte, the DA of the scan.
constexpr size_t kSoiIndex = 3;
size_t sof_index(const JpegShape& s) { return 6 + s.frame_gap + 4; }
size_t sos_index(const JpegShape& s) { return sof_index(s) + s.scan_gap + 2; }

TEST(BlockSegmenter, DataWithoutImagesOrCodeIsOneDefaultBlock) {
    Bytes text = testing::read_file(testing::corpus_path("text/calgary/paper4"));
    Bytes stream = segment(text);
    ASSERT_EQ(shapes_of(stream), (std::vector<Shape>{{kDefault, static_cast<uint32_t>(text.size())}}));
    EXPECT_TRUE(std::equal(text.begin(), text.end(), stream.begin() + 5));
    // Byte for byte what the level-0 golden archive holds.
    EXPECT_EQ(stream, testing::golden_stream("paper4-L0.vorlix"));
}

TEST(BlockSegmenter, JpegBlockRunsFromStartMarkerThroughEndMarker) {
    const Bytes image = jpeg();
    const uint32_t j = static_cast<uint32_t>(image.size());
    struct Case {
        const char* name;
        Bytes input;
        std::vector<Shape> expected;
    } cases[] = {
        {"in the middle", concat({filler(100), image, filler(50)}), {{kDefault, 100}, {kJpeg, j}, {kDefault, 50}}},
        {"at the start", concat({image, filler(50)}), {{kJpeg, j}, {kDefault, 50}}},
        {"at the end", concat({filler(7), image}), {{kDefault, 7}, {kJpeg, j}}},
        {"two images", concat({filler(3), image, filler(4), image}),
         {{kDefault, 3}, {kJpeg, j}, {kDefault, 4}, {kJpeg, j}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = segment(c.input);
        EXPECT_EQ(shapes_of(stream), c.expected);
        EXPECT_EQ(decode(stream, c.input.size()), c.input);
    }
}

TEST(BlockSegmenter, JpegVariantsOutsideTheWindowsOrNotBaselineStayDefault) {
    // sos - soi must stay below 64 KiB and sos - sof below 4 KiB.
    const size_t max_scan_gap = 0x1000 - 3;
    const size_t max_frame_gap = 0xFFFF - (sos_index({}) - kSoiIndex) + 10;
    struct Case {
        const char* name;
        JpegShape shape;
        bool recognised;
    } cases[] = {
        {"baseline", {}, true},
        {"APP15 marker", {.app = 0xEF}, true},
        {"SOI not followed by an application marker", {.app = 0xDB}, false},
        {"progressive frame", {.frame = 0xC2}, false},
        {"12-bit samples", {.precision = 12}, false},
        {"scan at the last index inside 4 KiB of the frame", {.scan_gap = max_scan_gap}, true},
        {"scan 4 KiB after the frame", {.scan_gap = max_scan_gap + 1}, false},
        {"scan at the last index inside 64 KiB of the image start", {.frame_gap = max_frame_gap}, true},
        {"scan 64 KiB after the image start", {.frame_gap = max_frame_gap + 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes input = concat({filler(20), jpeg(c.shape), filler(20)});
        const uint32_t j = static_cast<uint32_t>(jpeg(c.shape).size());
        std::vector<Shape> expected = c.recognised
                                          ? std::vector<Shape>{{kDefault, 20}, {kJpeg, j}, {kDefault, 20}}
                                          : std::vector<Shape>{{kDefault, static_cast<uint32_t>(input.size())}};
        EXPECT_EQ(shapes_of(segment(input)), expected);
    }
    // The window arithmetic above relies on this layout.
    JpegShape edge{.frame_gap = max_frame_gap};
    EXPECT_EQ(sos_index(edge) - kSoiIndex, 0xFFFFu);
}

TEST(BlockSegmenter, JpegCutBySegmentEndsThereAndNextSegmentStartsDefault) {
    const JpegShape s;
    const Bytes image = jpeg(s);
    const Bytes input = concat({filler(30), image, filler(40)});
    const int64_t first = 30 + static_cast<int64_t>(sos_index(s)) + 3;  // cut inside the scan data
    const int64_t second = static_cast<int64_t>(input.size()) - first;
    MemoryLedger ledger;
    Bytes a = segment(ledger, input, first, 0);
    Bytes b = segment(ledger, input, second, first);
    EXPECT_EQ(shapes_of(a), (std::vector<Shape>{{kDefault, 30}, {kJpeg, static_cast<uint32_t>(first - 30)}}));
    EXPECT_EQ(shapes_of(b), (std::vector<Shape>{{kDefault, static_cast<uint32_t>(second)}}));
    // One decoder across both segments gives back the whole input.
    EXPECT_EQ(decode(concat({a, b}), input.size()), input);
}

// x86-like code: `calls` CALLs, `spacing` bytes apart from `base`, all to
// one target, in filler that holds no E8/E9. Each call after the first
// qualifies: its target was last seen at the previous call.
struct Code {
    Bytes bytes;
    std::vector<size_t> call_at;  // offsets of the E8 opcodes
};

void put_call(Bytes& b, size_t at, uint8_t opcode, int64_t target) {
    const uint32_t rel = static_cast<uint32_t>(target - static_cast<int64_t>(at) - 5);
    b[at] = opcode;
    for (int k = 0; k < 4; ++k) b[at + 1 + k] = static_cast<uint8_t>(rel >> (8 * k));
}

Code code_with_calls(size_t total, size_t base, int calls, size_t spacing = 16, int64_t target = 0x3000) {
    Code c{filler(total, 0x41), {}};
    for (int k = 0; k < calls; ++k) {
        size_t at = base + spacing * static_cast<size_t>(k);
        put_call(c.bytes, at, k % 2 ? 0xE9 : 0xE8, target);
        c.call_at.push_back(at);
    }
    return c;
}

TEST(BlockSegmenter, FourConsecutiveQualifyingCallsStartAnExeBlock) {
    // Four calls give three qualifying operands: not enough.
    Code three = code_with_calls(2000, 500, 4);
    EXPECT_EQ(shapes_of(segment(three.bytes)), (std::vector<Shape>{{kDefault, 2000}}));

    // The fifth call is the fourth qualifying one. The block starts one byte
    // before the first call's opcode (5 before its operand's top byte) and,
    // once 4096 bytes pass without a qualifying call, ends at the last
    // qualifying operand's top byte. Inside the block the tables start empty
    // again, so the first two calls no longer qualify there.
    Code five = code_with_calls(10000, 500, 5);
    const uint32_t exe_start = static_cast<uint32_t>(five.call_at[0] - 1);
    const uint32_t exe_end = static_cast<uint32_t>(five.call_at[4] + 4);
    Bytes stream = segment(five.bytes);
    EXPECT_EQ(shapes_of(stream), (std::vector<Shape>{{kDefault, exe_start},
                                                     {kExe, exe_end - exe_start},
                                                     {kDefault, 10000 - exe_end}}));
    EXPECT_EQ(decode(stream, five.bytes.size()), five.bytes);
}

TEST(BlockSegmenter, NonQualifyingCallResetsTheRunButNotTheEarliestTarget) {
    // Calls 0..3 (three qualifying), then a stray CALL to a target never seen,
    // then calls 4..7: the stray breaks the run, so only the fourth
    // qualifying call after it opens the block, and the block still starts
    // before call 0, the earliest qualifying target seen in this scan.
    const size_t base = 500, spacing = 16;
    auto build = [&](int calls_after) {
        Code c = code_with_calls(12000, base, 4);
        const size_t stray = base + 4 * spacing;
        put_call(c.bytes, stray, 0xE8, 0x9080);
        for (int k = 0; k < calls_after; ++k) {
            size_t at = stray + spacing * static_cast<size_t>(k + 1);
            put_call(c.bytes, at, 0xE8, 0x3000);
            c.call_at.push_back(at);
        }
        return c;
    };
    // The stray must not share the calls' target slot or operand low bytes.
    {
        Code c = build(4);
        const size_t stray = base + 4 * spacing;
        for (size_t at : c.call_at) ASSERT_NE(c.bytes[at + 1], c.bytes[stray + 1]);
        ASSERT_NE((0x9080 - 1) & 0xFF, (0x3000 - 1) & 0xFF);
    }
    EXPECT_EQ(shapes_of(segment(build(3).bytes)), (std::vector<Shape>{{kDefault, 12000}}));
    Code c = build(4);
    std::vector<Shape> got = shapes_of(segment(c.bytes));
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], (Shape{kDefault, static_cast<uint32_t>(c.call_at[0] - 1)}));
    EXPECT_EQ(got[1].type, kExe);
}

TEST(BlockSegmenter, CallPatternsNeedATopOperandByteOf00OrFF) {
    // The same five calls with far targets (operand top byte 01) are no code.
    Code c = code_with_calls(3000, 500, 5, 16, 0x01003000);
    EXPECT_EQ(shapes_of(segment(c.bytes)), (std::vector<Shape>{{kDefault, 3000}}));
}

TEST(BlockSegmenter, ExecutableFileSplitsAsTheLevel0ArchiveHoldsIt) {
    const Bytes elf = testing::read_file(testing::corpus_path("exe/ls.elf"));
    const Bytes stream = segment(elf);
    std::vector<Shape> got = shapes_of(stream);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], (Shape{kDefault, 7727}));
    EXPECT_EQ(got[1], (Shape{kDefault, 8715}));
    EXPECT_EQ(got[2].type, kExe);
    EXPECT_EQ(stream, testing::golden_stream("ls-L0.vorlix"));
    EXPECT_EQ(decode(stream, elf.size()), elf);
}

TEST(BlockSegmenter, RealImagesAndExecutablesRoundTrip) {
    struct Case {
        const char* file;
        int must_hold;      // a block type the stream must contain
        int must_not_hold;  // one it must not (-1: no such type)
    } cases[] = {
        {"image/flower.jpg", kJpeg, kExe},
        {"image/restart_markers.jpg", kJpeg, -1},
        {"image/progressive.jpg", kDefault, kJpeg},  // not baseline
        {"exe/bash.elf", kExe, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes input = testing::read_file(testing::corpus_path(c.file));
        const Bytes stream = segment(input);
        std::vector<Block> blocks = testing::parse_blocks(stream);
        uint64_t covered = 0;
        bool held = false, unwanted = false;
        for (const Block& b : blocks) {
            EXPECT_GT(b.length, 0u);
            covered += b.length;
            held |= b.type == c.must_hold;
            unwanted |= b.type == c.must_not_hold;
        }
        EXPECT_EQ(covered, input.size());
        EXPECT_TRUE(held);
        EXPECT_FALSE(unwanted);
        EXPECT_EQ(decode(stream, input.size()), input);
    }
    // An image that starts the file makes the first block a JPEG block.
    const Bytes flower = testing::read_file(testing::corpus_path("image/flower.jpg"));
    EXPECT_EQ(testing::parse_blocks(segment(flower)).front().type, kJpeg);
}

TEST(BlockSegmenter, SegmentsOfOneFileCoverItInOrder) {
    // A file cut into segments at arbitrary points decodes as a whole with one
    // decoder whose state carries over, as verification and extraction use it.
    const Bytes elf = testing::read_file(testing::corpus_path("exe/ls.elf"));
    const Bytes input(elf.begin(), elf.begin() + 60000);
    MemoryLedger ledger;
    Bytes all;
    const int64_t cuts[] = {0, 1, 7728, 20000, 20001, 45000, 60000};
    for (size_t k = 0; k + 1 < std::size(cuts); ++k) {
        Bytes part = segment(ledger, input, cuts[k + 1] - cuts[k], cuts[k]);
        std::vector<Block> blocks = testing::parse_blocks(part);
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(blocks.front().type, kDefault);  // no JPEG starts a segment here
        all.insert(all.end(), part.begin(), part.end());
    }
    EXPECT_EQ(decode(all, input.size()), input);
}

TEST(BlockSegmenter, InputThatEndsEarlyStillCoversTheSegment) {
    // A file that shrank after it was listed: the blocks stand for all n
    // bytes (the missing ones as 255), so the decoder stays in step, and the
    // driver's verification sees -1 against 255 and rejects the segment.
    const Bytes image = jpeg();
    struct Case {
        const char* name;
        Bytes input;
        int open_type;  // the type of the block open when the input ends
    } cases[] = {
        {"empty input", {}, kDefault},
        {"plain data", filler(300), kDefault},
        {"inside an image", concat({filler(10), Bytes(image.begin(), image.begin() + 40)}), kJpeg},
        {"inside code", code_with_calls(3000, 500, 8).bytes, kExe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t n = static_cast<int64_t>(c.input.size()) + 1000;
        MemoryLedger ledger;
        TempFile in(c.input), out;
        encode_segment(ledger, in.get(), out.get(), n);
        EXPECT_EQ(ftello(in.get()), static_cast<int64_t>(c.input.size()));
        const Bytes stream = out.contents();
        std::vector<Block> blocks = testing::parse_blocks(stream);
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(blocks.back().type, kDefault);
        EXPECT_EQ(blocks.back().length, 1000u);
        if (blocks.size() > 1) {
            EXPECT_EQ(blocks[blocks.size() - 2].type, c.open_type);
        }
        Bytes expected = concat({c.input, Bytes(1000, 255)});
        EXPECT_EQ(decode(stream, expected.size()), expected);
    }
}

TEST(BlockSegmenter, DetectorReportsEndOfInputAndAccountsItsTables) {
    MemoryLedger ledger;
    TempFile in(filler(10));
    EXPECT_EQ(detect_next_block(ledger, in.get(), 11, BlockType::DEFAULT), std::nullopt);
    EXPECT_EQ(ftello(in.get()), 10);
    std::rewind(in.get());
    EXPECT_EQ(detect_next_block(ledger, in.get(), 10, BlockType::EXE), BlockType::EXE);
    EXPECT_EQ(ftello(in.get()), 10);
    // Two tables of 256 32-bit entries, obtained and released per call.
    EXPECT_EQ(ledger.in_use(), ledger.peak() - 2 * 256 * 4);
}

}  // namespace
}  // namespace vorlix
