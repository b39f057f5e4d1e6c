// SPDX-License-Identifier: MIT
// Block segmentation and type detection. Indexes below count from the
// detector call's start position; a mark of 0 means "none yet", which is
// safe because no pattern can end at index 0.
#include "transform/block_segmenter.hpp"

#include <sys/types.h>

#include "core/tracked_array.hpp"
#include "transform/exe_transform.hpp"

namespace vorlix {

namespace {

constexpr int64_t kJpegFrameWindow = 0x10000;  // frame header within 64 KiB of the image start
constexpr int64_t kJpegScanWindow = 0x1000;    // start of scan within 4 KiB of the frame header
constexpr int64_t kCallWindow = 4096;          // qualifying targets and the end of code

// A byte that vanished between detection and copying (the file shrank) is
// written as 255, so the block keeps its length and verification catches it.
void copy_bytes(ByteSource& input, ByteSink& output, int64_t length) {
    for (int64_t k = 0; k < length; ++k) {
        const int c = input.get();
        output.put(c == EOF ? 255 : static_cast<uint8_t>(c));
    }
}

void write_block(MemoryLedger& ledger, ByteSource& input, ByteSink& output, BlockType type, int64_t start,
                 int64_t length) {
    put_block_header(PutToSink{&output}, type, static_cast<uint32_t>(length));
    if (type == BlockType::EXE)
        encode_exe(ledger, input, output, length, start);
    else
        copy_bytes(input, output, length);
}

}  // namespace

std::optional<BlockType> detect_next_block(MemoryLedger& ledger, ByteSource& input, int64_t n, BlockType type) {
    const int64_t start = input.position();
    uint32_t w0 = 0;  // the last four bytes, the newest in the low 8 bits
    uint32_t w1 = 0;  // the four before them
    int64_t soi = 0, sof = 0, sos = 0;
    TrackedArray<int32_t> absolute_target(ledger, 256);
    TrackedArray<int32_t> relative_operand(ledger, 256);
    int count = 0;
    int64_t first = 0, last = 0;

    for (int64_t i = 0; i < n; ++i) {
        const int c = input.get();
        if (c == EOF) return std::nullopt;
        w1 = (w1 << 8) | (w0 >> 24);
        w0 = (w0 << 8) | static_cast<uint32_t>(c);

        // FF D8 FF Ex: a start-of-image marker followed by an application marker.
        if (i >= 3 && (w0 & 0xFFFFFFF0u) == 0xFFD8FFE0u) soi = i;
        if (soi != 0) {
            // FF C0 len len 08: a baseline frame header with 8-bit samples.
            if (i - soi < kJpegFrameWindow && (w1 & 0xFF) == 0xFF && (w0 & 0xFF0000FFu) == 0xC0000008u) sof = i;
            if (sof != 0 && sof > soi && i - soi < kJpegFrameWindow && i - sof < kJpegScanWindow &&
                (w0 & 0xFFFF) == 0xFFDA) {
                sos = i;
                if (type != BlockType::JPEG) {
                    input.seek(start + soi - 3);
                    return BlockType::JPEG;
                }
            }
        }
        // The first marker after the scan that is neither a stuffed 00 nor a
        // restart marker ends the image; its two bytes belong to the block.
        if (type == BlockType::JPEG && sos != 0 && i > sos && (w0 & 0xFF00) == 0xFF00 && (w0 & 0xFF) != 0 &&
            (w0 & 0xF8) != 0xD0)
            return BlockType::DEFAULT;

        // E8/E9 four bytes back and an operand whose top byte is 00 or FF.
        if ((w1 & 0xFE) == 0xE8 && ((w0 + 1) & 0xFE) == 0) {
            const uint32_t lo = w0 >> 24;
            const int64_t r = relative_operand[lo];
            const int64_t a = absolute_target[(lo + static_cast<uint32_t>(i)) & 0xFF];
            if (i - a < i - r && i - a < kCallWindow && a > 5) {
                ++count;
                last = i;
                // Only ever lowered: not reset when the run of qualifying
                // operands breaks.
                if (first == 0 || first > a) first = a;
            } else {
                count = 0;
            }
            if (type != BlockType::EXE && count >= 4 && first > 5) {
                input.seek(start + first - 5);
                return BlockType::EXE;
            }
            absolute_target[(lo + static_cast<uint32_t>(i)) & 0xFF] = static_cast<int32_t>(i);
            relative_operand[lo] = static_cast<int32_t>(i);
        }
        if (type == BlockType::EXE && i - last > kCallWindow) {
            input.seek(start + last);
            return BlockType::DEFAULT;
        }
    }
    return type;
}

void encode_segment(MemoryLedger& ledger, ByteSource& input, ByteSink& output, int64_t n) {
    int64_t start = input.position();
    BlockType type = BlockType::DEFAULT;
    while (n > 0) {
        const std::optional<BlockType> next = detect_next_block(ledger, input, n, type);
        const int64_t end = input.position();
        input.seek(start);
        const int64_t length = end - start;
        if (length > 0) write_block(ledger, input, output, type, start, length);
        n -= length;
        if (!next) {
            // The input ended before n bytes. Stand for the missing ones so
            // that the blocks still cover the whole segment.
            if (n > 0) {
                put_block_header(PutToSink{&output}, BlockType::DEFAULT, static_cast<uint32_t>(n));
                for (int64_t k = 0; k < n; ++k) output.put(255);
            }
            return;
        }
        start = end;
        type = *next;
    }
}

void encode_segment(MemoryLedger& ledger, std::FILE* input, std::FILE* output, int64_t n) {
    ByteSource in(file_source(input), ftello(input));
    ByteSink out(file_sink(output));
    encode_segment(ledger, in, out, n);
    out.flush();
    fseeko(input, static_cast<off_t>(in.position()), SEEK_SET);
}

std::optional<BlockType> detect_next_block(MemoryLedger& ledger, std::FILE* input, int64_t n, BlockType type) {
    ByteSource in(file_source(input), ftello(input));
    const std::optional<BlockType> next = detect_next_block(ledger, in, n, type);
    fseeko(input, static_cast<off_t>(in.position()), SEEK_SET);
    return next;
}

}  // namespace vorlix
