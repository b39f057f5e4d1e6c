// SPDX-License-Identifier: MIT
#include "coder/arithmetic_coder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/stream_fixtures.hpp"

namespace vorlix {
namespace {

using testing::Bytes;
using testing::TempFile;

// A probability source set by the test; counts its updates and notes, at
// each update, the bit the coder stored and how far the archive had grown.
struct ScriptedPredictor {
    explicit ScriptedPredictor(RunContext& r) : run(&r) {}
    int probability() const { return p; }
    void update() {
        ++updates;
        seen_bit = run->state.bit;
        if (watched) archive_size_at_update = watched->written();
    }
    RunContext* run;
    int p = 2048;
    int updates = 0;
    int seen_bit = -1;
    const ByteSink* watched = nullptr;
    int64_t archive_size_at_update = -1;
};

// An adaptive order-0 bit model: one 12-bit probability per partial byte,
// moved a sixteenth of the way towards each coded bit.
struct AdaptivePredictor {
    explicit AdaptivePredictor(RunContext& r) : run(&r) { for (int& t : table) t = 2048; }
    int probability() const { return table[context]; }
    void update() {
        const int bit = run->state.bit;
        int& t = table[context];
        t += bit ? (4096 - t) >> 4 : -(t >> 4);
        context = context * 2 + bit;
        if (context >= 256) context = 1;
    }
    RunContext* run;
    int table[256];
    int context = 1;
};

// Probabilities from the extremes, in a fixed cycle whatever the data.
struct ExtremePredictor {
    explicit ExtremePredictor(RunContext&) {}
    int probability() const {
        static constexpr int kCycle[] = {0, 4095, 1, 2047, 2048, 4094, 3000, 0, 0, 4095, 4095};
        return kCycle[step % std::size(kCycle)];
    }
    void update() { ++step; }
    size_t step = 0;
};

RunContext& at_level(RunContext& run, int level) {
    run.state.compression_level = level;
    return run;
}

TEST(ArithmeticCoder, SplitsTheIntervalAtTheAdjustedProbability) {
    // From the fresh interval [0, 0xFFFFFFFF]. Probabilities below one half
    // are used one higher; a 1 takes the lower part; agreeing top bytes are
    // shifted out.
    struct Case {
        int p;
        int bit;
        uint32_t low, high;
        Bytes emitted;
    } cases[] = {
        {2048, 1, 0, 0x7FFFFFFF, {}},
        {2048, 0, 0x80000000, 0xFFFFFFFF, {}},
        {2047, 1, 0, 0x7FFFFFFF, {}},           // used as 2048
        {2049, 1, 0, 0x800FFFFF, {}},
        {0, 1, 0, 0x0FFFFFFF, {0x00}},          // used as 1: xmid 0x000FFFFF
        {1, 1, 0, 0x1FFFFFFF, {0x00}},          // used as 2: xmid 0x001FFFFF
        {4095, 1, 0, 0xFFEFFFFF, {}},
        {4095, 0, 0xF0000000, 0xFFFFFFFF, {0xFF}},  // low 0xFFF00000 shifted once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "p " << c.p << " bit " << c.bit);
        RunContext run;
        at_level(run, 1);
        Bytes emitted;
        ByteSink archive(vector_sink(emitted));
        BasicArithmeticCoder<ScriptedPredictor> coder(run, archive);
        coder.predictor().p = c.p;
        EXPECT_EQ(coder.code_bit(c.bit), c.bit);
        EXPECT_EQ(coder.low(), c.low);
        EXPECT_EQ(coder.high(), c.high);
        EXPECT_EQ(archive.written(), static_cast<int64_t>(c.emitted.size()));
        archive.flush();
        EXPECT_EQ(emitted, c.emitted);
    }
}

TEST(ArithmeticCoder, DecodesTheSideOfTheSplitTheValueLiesIn) {
    struct Case {
        Bytes stream;
        int p;
        int bit;
    } cases[] = {
        {{0x7F, 0xFF, 0xFF, 0xFF}, 2048, 1},  // value equal to xmid
        {{0x80, 0x00, 0x00, 0x00}, 2048, 0},
        {{0x00, 0x0F, 0xFF, 0xFF}, 0, 1},
        {{0x00, 0x10, 0x00, 0x00}, 0, 0},
        {{0xFF, 0xEF, 0xFF, 0xFF}, 4095, 1},
        {{0xFF, 0xF0, 0x00, 0x00}, 4095, 0},
    };
    for (const Case& c : cases) {
        RunContext run;
        at_level(run, 3);
        TempFile archive(c.stream);
        BasicArithmeticCoder<ScriptedPredictor> coder(run, CoderMode::EXTRACT, archive.get());
        coder.predictor().p = c.p;
        EXPECT_EQ(coder.code_bit(1 - c.bit), c.bit) << "p " << c.p;
        EXPECT_EQ(coder.predictor().seen_bit, c.bit);
    }
}

TEST(ArithmeticCoder, PredictorLearnsTheBitBeforeBytesAreShiftedOut) {
    RunContext run;
    at_level(run, 1);
    Bytes emitted;
    ByteSink archive(vector_sink(emitted));
    BasicArithmeticCoder<ScriptedPredictor> coder(run, archive);
    coder.predictor().p = 4095;
    coder.predictor().watched = &archive;
    coder.code_bit(0);  // settles the top byte 0xFF
    EXPECT_EQ(coder.predictor().seen_bit, 0);
    EXPECT_EQ(coder.predictor().archive_size_at_update, 0);
    EXPECT_EQ(archive.written(), 1);
    archive.flush();
    EXPECT_EQ(emitted, Bytes{0xFF});
}

Bytes skewed_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    for (size_t k = 0; k < n; ++k) out.push_back(static_cast<uint8_t>(rng() % 5 ? 'a' + rng() % 4 : rng()));
    return out;
}

template <class Predictor>
Bytes encode(const Bytes& data, int level) {
    RunContext run;
    at_level(run, level);
    TempFile archive;
    BasicArithmeticCoder<Predictor> coder(run, CoderMode::COMPRESS, archive.get());
    for (uint8_t b : data) coder.encode_byte(b);
    coder.flush();
    return archive.contents();
}

template <class Predictor>
Bytes decode(const Bytes& stream, size_t count, int level, int64_t* past_end = nullptr) {
    RunContext run;
    at_level(run, level);
    TempFile archive(stream);
    BasicArithmeticCoder<Predictor> coder(run, CoderMode::EXTRACT, archive.get());
    Bytes out;
    for (size_t k = 0; k < count; ++k) out.push_back(static_cast<uint8_t>(coder.decode_byte()));
    if (past_end) *past_end = coder.past_end_reads();
    return out;
}

TEST(ArithmeticCoder, RoundTripReadsAtMostThreeBytesPastTheEnd) {
    // A complete stream decodes with exactly three 255s read past its end
    // (the window over the flush byte), whatever its length.
    for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{1000}, size_t{30000}}) {
        SCOPED_TRACE(n);
        const Bytes data = skewed_bytes(n, static_cast<uint32_t>(n) + 1);
        const Bytes stream = encode<AdaptivePredictor>(data, 1);
        if (n >= 1000) {
            EXPECT_LT(stream.size(), n * 3 / 4);  // the probabilities are used
        }
        int64_t past_end = -1;
        EXPECT_EQ(decode<AdaptivePredictor>(stream, n, 1, &past_end), data);
        EXPECT_EQ(past_end, 3);
    }
}

TEST(ArithmeticCoder, RoundTripHoldsAtExtremeProbabilities) {
    const Bytes data = skewed_bytes(5000, 7);
    const Bytes stream = encode<ExtremePredictor>(data, 9);
    EXPECT_EQ(decode<ExtremePredictor>(stream, data.size(), 9), data);
}

TEST(ArithmeticCoder, CutStreamReadsMoreThanThreeBytesPastTheEnd) {
    const Bytes data = skewed_bytes(20000, 99);
    const Bytes stream = encode<AdaptivePredictor>(data, 1);
    // Cuts of three bytes or more show here; losing only the last
    // byte or two can leave the count at 3, since the decoder, once it goes
    // wrong, may settle fewer bytes than the encoder did.
    for (size_t cut : {size_t{3}, size_t{4}, size_t{10}, stream.size() / 2, stream.size()}) {
        SCOPED_TRACE(cut);
        int64_t past_end = 0;
        decode<AdaptivePredictor>(Bytes(stream.begin(), stream.end() - static_cast<std::ptrdiff_t>(cut)),
                                  data.size(), 1, &past_end);
        EXPECT_GT(past_end, 3);
    }
    // Asking a complete stream for more bytes than it holds shows the same.
    int64_t past_end = 0;
    decode<AdaptivePredictor>(stream, data.size() + 8, 1, &past_end);
    EXPECT_GT(past_end, 3);
}

TEST(ArithmeticCoder, EmptyCodedStreamIsOneFlushByte) {
    EXPECT_EQ(encode<AdaptivePredictor>({}, 1), Bytes{0x00});
    EXPECT_EQ(encode<AdaptivePredictor>({}, 0), Bytes{});
}

TEST(ArithmeticCoder, ExtractStartsWithTheFirstFourBytesPaddedWith255) {
    struct Case {
        int level;
        Bytes stream;
        uint32_t value;
        int64_t past_end;
    } cases[] = {
        {5, {0x12, 0x34, 0x56, 0x78, 0x9A}, 0x12345678, 0},
        {5, {0x12, 0x34}, 0x1234FFFF, 2},
        {1, {}, 0xFFFFFFFF, 4},
        {0, {0x12, 0x34}, 0, 0},  // level 0 reads nothing ahead
    };
    for (const Case& c : cases) {
        RunContext run;
        at_level(run, c.level);
        TempFile archive(c.stream);
        BasicArithmeticCoder<ScriptedPredictor> coder(run, CoderMode::EXTRACT, archive.get());
        EXPECT_EQ(coder.value(), c.value);
        EXPECT_EQ(coder.past_end_reads(), c.past_end);
        EXPECT_EQ(coder.exhausted(), c.past_end > 3);
    }
}

TEST(ArithmeticCoder, Level0StoresBytesAndNeverAsksThePredictor) {
    Bytes data;
    for (int k = 0; k < 256; ++k) data.push_back(static_cast<uint8_t>(255 - k));
    RunContext run;
    at_level(run, 0);
    TempFile archive;
    {
        BasicArithmeticCoder<ScriptedPredictor> coder(run, CoderMode::COMPRESS, archive.get());
        for (uint8_t b : data) coder.encode_byte(b);
        coder.flush();
        EXPECT_EQ(coder.predictor().updates, 0);
    }
    EXPECT_EQ(archive.contents(), data);

    BasicArithmeticCoder<ScriptedPredictor> coder(run, CoderMode::EXTRACT, archive.get());
    for (uint8_t b : data) ASSERT_EQ(coder.decode_byte(), b);
    EXPECT_FALSE(coder.exhausted());
    EXPECT_EQ(coder.decode_byte(), -1);
    EXPECT_EQ(coder.decode_byte(), -1);
    EXPECT_EQ(coder.past_end_reads(), 2);
    EXPECT_TRUE(coder.exhausted());
    EXPECT_EQ(coder.predictor().updates, 0);
}

}  // namespace
}  // namespace vorlix
