// SPDX-License-Identifier: MIT
#include "transform/block_decoder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "driver/archive_coder.hpp"
#include "transform/block_segmenter.hpp"
#include "support/stream_fixtures.hpp"

namespace vorlix {
namespace {

using testing::Bytes;
using testing::TempFile;

std::vector<int> next_bytes(BlockDecoder& decoder, const Bytes& stream, int count) {
    testing::VectorSource source{&stream};
    std::vector<int> out;
    for (int k = 0; k < count; ++k) out.push_back(decoder.next_byte(source));
    return out;
}

TEST(BlockDecoder, ReadsHeadersAsTheyCome) {
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<int> expected;
    } cases[] = {
        {"default then jpeg", {0, 0, 0, 0, 2, 'a', 'b', 1, 0, 0, 0, 1, 0xFF}, {'a', 'b', 0xFF}},
        // No writer makes an empty block: its header stands for one byte.
        {"empty block stands for one byte", {0, 0, 0, 0, 0, 'y', 0, 0, 0, 0, 1, 'x'}, {'y', 'x'}},
        {"unknown type acts as default", {7, 0, 0, 0, 2, 0xE8, 0}, {0xE8, 0}},
        {"exe payload after its sub-header", {2, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0x10, 0, 0xE8, 0x15, 0x10, 0, 0},
         {0xE8, 0x10, 0x00, 0x00, 0x00}},
        // A source that ends inside a header makes the length negative,
        // which counts as one byte: the decoder keeps returning -1.
        {"source ends after the type", {0}, {-1, -1, -1}},
        {"source ends before the length's last byte", {0, 0, 0, 0}, {-1, -1}},
        {"source ends inside a block", {0, 0, 0, 0, 3, 'a'}, {'a', -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockDecoder decoder;
        EXPECT_EQ(next_bytes(decoder, c.stream, static_cast<int>(c.expected.size())), c.expected);
    }
}

TEST(BlockDecoder, StateCarriesOverBetweenSourcesAndResets) {
    // A block split across two sources (as one run's verification passes
    // see it when a segment stops inside a block).
    BlockDecoder decoder;
    EXPECT_EQ(next_bytes(decoder, {0, 0, 0, 0, 4, 'a', 'b'}, 2), (std::vector<int>{'a', 'b'}));
    EXPECT_EQ(decoder.remaining(), 2);
    EXPECT_EQ(next_bytes(decoder, {'c', 'd', 1, 0, 0, 0, 1, 'e'}, 3), (std::vector<int>{'c', 'd', 'e'}));
    EXPECT_EQ(decoder.type(), 1);
    EXPECT_EQ(next_bytes(decoder, {2, 0, 0, 0, 9, 0, 0, 0, 9, 0, 0, 0, 0, 1, 2, 3}, 3),
              (std::vector<int>{1, 2, 3}));
    decoder.reset();
    EXPECT_EQ(decoder.remaining(), 0);
    EXPECT_EQ(next_bytes(decoder, {0, 0, 0, 0, 1, 'z'}, 1), (std::vector<int>{'z'}));
}

// A source that gives `prefix` and then zeros without end, as a damaged
// stream can (the models soon predict zeros so well that a stream of a few
// bytes decodes into millions of them), and never reports its end.
struct EndlessZeros {
    Bytes prefix;
    int reads = 0;
    int decode_byte() {
        int c = static_cast<size_t>(reads) < prefix.size() ? prefix[static_cast<size_t>(reads)] : 0;
        ++reads;
        return c;
    }
};

// Each file byte costs at most one block header and one sub-header, however
// many empty ones the stream holds.
TEST(BlockDecoder, EmptyHeadersCannotHoldIt) {
    struct Case {
        const char* name;
        Bytes prefix;
        int reads_for_the_first_byte;
    } cases[] = {
        {"empty block headers", {}, 5 + 1},
        {"empty executable sub-headers", {2, 0, 0, 0, 9}, 5 + 8 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EndlessZeros zeros{c.prefix};
        BlockDecoder decoder;
        EXPECT_EQ(decoder.next_byte(zeros), 0);
        EXPECT_EQ(zeros.reads, c.reads_for_the_first_byte);
        for (int k = 0; k < 1000; ++k) decoder.next_byte(zeros);
        EXPECT_LE(zeros.reads, c.reads_for_the_first_byte + 1000 * (5 + 8 + 1));
    }
}

TEST(BlockDecoder, TruncatedCodedStreamStillYieldsBytes) {
    // An empty level-1 stream: the coder decodes zero bytes for ever; the
    // decoder still returns, and the coder shows the stream was cut.
    RunContext run;
    run.state.compression_level = 1;
    run.history.resize(1 << 10);
    TempFile archive;
    ArithmeticCoder coder(run, CoderMode::EXTRACT, archive.get());
    BlockDecoder decoder;
    for (int k = 0; k < 3; ++k) EXPECT_GE(decoder.next_byte(coder), 0);
    EXPECT_TRUE(coder.exhausted());
}

TEST(BlockDecoder, DecodesSegmentsThroughTheCoderAtEveryLevel) {
    // Segmenter -> coder -> coder -> block decoder: the file comes back at
    // level 0 (stored) and at a coded level (with the stand-in predictor).
    const Bytes elf = testing::read_file(testing::corpus_path("exe/ls.elf"));
    const Bytes input(elf.begin(), elf.begin() + 40000);
    for (int level : {0, 1}) {
        SCOPED_TRACE(level);
        RunContext run;
        run.state.compression_level = level;
        run.history.resize(1 << 16);
        TempFile source(input), blocks, archive;
        encode_segment(run.ledger, source.get(), blocks.get(), static_cast<int64_t>(input.size()));
        const Bytes stream = blocks.contents();
        {
            ArithmeticCoder coder(run, CoderMode::COMPRESS, archive.get());
            for (uint8_t b : stream) coder.encode_byte(b);
            coder.flush();
        }
        RunContext back;
        back.state.compression_level = level;
        back.history.resize(1 << 16);
        std::rewind(archive.get());
        ArithmeticCoder coder(back, CoderMode::EXTRACT, archive.get());
        BlockDecoder decoder;
        Bytes out;
        for (size_t k = 0; k < input.size(); ++k) out.push_back(static_cast<uint8_t>(decoder.next_byte(coder)));
        EXPECT_EQ(out, input);
        EXPECT_EQ(decoder.remaining(), 0);
        EXPECT_FALSE(coder.exhausted());
    }
}

}  // namespace
}  // namespace vorlix
