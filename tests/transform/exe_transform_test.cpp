// SPDX-License-Identifier: MIT
#include "transform/exe_transform.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/fatal_error.hpp"
#include "support/stream_fixtures.hpp"

namespace vorlix {
namespace {

using testing::Bytes;
using testing::TempFile;

Bytes sub_header(uint32_t length, uint32_t begin) {
    return {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(length),       static_cast<uint8_t>(begin >> 24),  static_cast<uint8_t>(begin >> 16),
            static_cast<uint8_t>(begin >> 8),   static_cast<uint8_t>(begin)};
}

Bytes encode(const Bytes& input, int64_t begin) {
    MemoryLedger ledger;
    TempFile in(input), out;
    encode_exe(ledger, in.get(), out.get(), static_cast<int64_t>(input.size()), begin);
    return out.contents();
}

// Decodes `count` bytes of one EXE payload; checks the decoder ends the
// block with nothing held back and the payload consumed.
Bytes decode(ExeDecoder& decoder, const Bytes& payload, size_t count) {
    testing::VectorSource source{&payload};
    Bytes out;
    for (size_t k = 0; k < count; ++k) out.push_back(static_cast<uint8_t>(decoder.decode_exe(source)));
    EXPECT_EQ(decoder.held(), 0);
    // An empty block is never decoded (no file byte asks for it), so its
    // sub-header stays unread.
    if (count > 0) {
        EXPECT_EQ(source.position, payload.size());
    }
    return out;
}

Bytes decode(const Bytes& payload, size_t count) {
    ExeDecoder decoder;
    return decode(decoder, payload, count);
}

TEST(ExeTransform, OperandsBecomeAbsoluteTargetsAndComeBack) {
    struct Case {
        const char* name;
        uint32_t begin;
        Bytes input;
        Bytes encoded;
    } cases[] = {
        {"call at file position 0x1000", 0x1000, {0xE8, 0x10, 0x00, 0x00, 0x00, 0x41},
         {0xE8, 0x15, 0x10, 0x00, 0x00, 0x41}},
        {"call to itself", 0, {0xE8, 0xFB, 0xFF, 0xFF, 0xFF}, {0xE8, 0x00, 0x00, 0x00, 0x00}},
        {"backward jump stays negative", 0x20, {0x41, 0x41, 0x41, 0xE9, 0x00, 0xF0, 0xFF, 0xFF},
         {0x41, 0x41, 0x41, 0xE9, 0x28, 0xF0, 0xFF, 0xFF}},
        {"sum past bit 24 is sign-extended", 0x100, {0xE8, 0xF0, 0xFF, 0xFF, 0x00},
         {0xE8, 0xF5, 0x00, 0x00, 0xFF}},
        {"operand beyond 16 MiB is left alone", 0, {0xE8, 0x10, 0x00, 0x00, 0x01}, {0xE8, 0x10, 0x00, 0x00, 0x01}},
        {"other opcodes are left alone", 0, {0xE7, 0x10, 0x00, 0x00, 0x00}, {0xE7, 0x10, 0x00, 0x00, 0x00}},
        // Scanned backwards: the second call's operand is rewritten first,
        // and the first call then sees its rewritten bytes.
        {"overlapping calls", 0, {0xE8, 0xE8, 0x00, 0x00, 0x00, 0x00}, {0xE8, 0xED, 0x06, 0x00, 0x00, 0x00}},
        {"block shorter than a call", 0, {0xE8, 0x00, 0x00, 0x00}, {0xE8, 0x00, 0x00, 0x00}},
        {"empty block", 7, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes payload = sub_header(static_cast<uint32_t>(c.input.size()), c.begin);
        for (uint8_t b : c.encoded) payload.push_back(b);
        EXPECT_EQ(encode(c.input, c.begin), payload);
        EXPECT_EQ(decode(payload, c.input.size()), c.input);
    }
}

TEST(ExeTransform, CallsNeverStraddleA64KiBChunk) {
    // Zero operands at the given block offsets of a block of 65536 + 16
    // bytes; where they are transformed, the operand is the position after
    // it (begin 0), counted across chunks.
    struct Case {
        size_t at;
        Bytes operand;  // after encoding
    } cases[] = {
        {65531, {0x00, 0x00, 0x01, 0x00}},  // ends on the chunk's last byte
        {65532, {0x00, 0x00, 0x00, 0x00}},  // its operand crosses into the next chunk
        {65535, {0x00, 0x00, 0x00, 0x00}},
        {65536, {0x05, 0x00, 0x01, 0x00}},  // first call of the second chunk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        Bytes input(65536 + 16, 0x41);
        input[c.at] = 0xE8;
        for (int k = 1; k <= 4; ++k) input[c.at + k] = 0x00;
        Bytes payload = encode(input, 0);
        ASSERT_EQ(payload.size(), input.size() + 8);
        EXPECT_EQ(Bytes(payload.begin() + 8 + static_cast<std::ptrdiff_t>(c.at) + 1,
                        payload.begin() + 8 + static_cast<std::ptrdiff_t>(c.at) + 5),
                  c.operand);
        EXPECT_EQ(decode(payload, input.size()), input);
    }
}

// Code-like data whose calls do not overlap and whose other bytes hold no
// E8/E9: the forward decoder then undoes the backward encoder exactly.
Bytes non_overlapping_code(std::mt19937& rng, size_t size) {
    auto plain = [&] {
        uint8_t b;
        do b = static_cast<uint8_t>(rng()); while (b == 0xE8 || b == 0xE9);
        return b;
    };
    Bytes out;
    while (out.size() < size) {
        if (rng() % 4 == 0 && size - out.size() >= 5) {
            out.push_back(rng() % 2 ? 0xE8 : 0xE9);
            for (int k = 0; k < 3; ++k) out.push_back(plain());
            out.push_back(rng() % 3 == 0 ? 0x00 : (rng() % 2 ? 0xFF : 0x7F));
        } else {
            out.push_back(rng() % 3 == 0 ? 0x00 : plain());
        }
    }
    return out;
}

TEST(ExeTransform, NonOverlappingCallsRoundTripAcrossBlocks) {
    // One decoder for a run of blocks of several sizes and positions, as the
    // block decoder keeps it for a whole run.
    std::mt19937 rng(12345);
    ExeDecoder decoder;
    const size_t sizes[] = {1, 5, 6, 1000, 65536, 65541, 140000};
    const uint32_t begins[] = {0, 3, 0x7FFF, 0x10000, 0xFFFFF0, 0x7FFFFFF0, 9};
    for (size_t k = 0; k < std::size(sizes); ++k) {
        SCOPED_TRACE(sizes[k]);
        Bytes input = non_overlapping_code(rng, sizes[k]);
        Bytes payload = encode(input, begins[k]);
        if (input.size() >= 1000) {
            EXPECT_NE(Bytes(payload.begin() + 8, payload.end()), input);
        }
        EXPECT_EQ(decode(decoder, payload, input.size()), input);
    }
}

// No writer makes an empty sub-header; a damaged stream's stands for one
// byte (taken as it is), and the next sub-header follows it.
TEST(ExeTransform, AnEmptySubHeaderStandsForOneByte) {
    Bytes payload = sub_header(0, 0);
    payload.push_back(0x41);
    Bytes block = encode({0xE8, 0x10, 0x00, 0x00, 0x00}, 0x1000);
    payload.insert(payload.end(), block.begin(), block.end());
    EXPECT_EQ(decode(payload, 6), (Bytes{0x41, 0xE8, 0x10, 0x00, 0x00, 0x00}));
}

TEST(ExeTransform, ShortInputIsAFatalError) {
    MemoryLedger ledger;
    TempFile in(Bytes(100, 0x41)), out;
    try {
        encode_exe(ledger, in.get(), out.get(), 101, 0);
        FAIL() << "no error raised";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.text, "encode_exe read error\n");
    }
}

TEST(ExeTransform, WorkBufferIsChargedPerCall) {
    MemoryLedger ledger;
    TempFile in(Bytes(10, 0x41)), out;
    encode_exe(ledger, in.get(), out.get(), 10, 0);
    EXPECT_EQ(ledger.in_use(), 0);
    EXPECT_EQ(ledger.peak(), 65536);
}

}  // namespace
}  // namespace vorlix
