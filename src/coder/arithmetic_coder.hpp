// SPDX-License-Identifier: MIT
// The binary arithmetic coder: every bit of the archive's data stream is
// coded with the 12-bit probability its predictor gives for it, splitting a
// 32-bit interval [low, high]. After each bit the predictor learns the bit
// (it updates every model) and only then are the settled top bytes shifted
// out; the decoder runs the same predictor, so both sides see the same
// probabilities. At level 0 no bit is coded: bytes are stored as they are.
//
// Every step of code_bit is part of the archive format: the +1 for
// probabilities below one half, the piecewise product without a 64-bit
// multiply, which side of the split a 1 takes, and the update before the
// shift. The stream is flushed once, after the last file, with the top byte
// of `low`; the decoder reads every byte past the end of the coded data as
// 255. Where that end is can be given (an archive with a trailer after its
// data); otherwise it is the end of the file.
//
// The coder is a template over its predictor, anything with `probability()`
// and `update()`: the driver runs it over the bit predictor, tests over
// stand-in probability sources. Its bytes go to a ByteSink or come from a
// ByteSource (core/byte_stream.hpp), whose per-byte calls are inline.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/byte_stream.hpp"
#include "core/compiler.hpp"
#include "core/run_context.hpp"

namespace vorlix {

enum class CoderMode { COMPRESS, EXTRACT };

// How an extracted stream ended (see stream_end).
// END_MARKER_FOLLOWS: complete, and the bytes after the data begin with the
// FF FF FF that a trailer starts with (stream_end).
enum class StreamEnd { COMPLETE, TRUNCATED, TRAILING_BYTES, WRONG_LAST_BYTE, END_MARKER_FOLLOWS };

template <class Predictor>
class BasicArithmeticCoder {
public:
    // Compress mode: the coded bytes go to `archive`.
    BasicArithmeticCoder(RunContext& run, ByteSink& archive)
        : run_(&run), predictor_(run), mode_(CoderMode::COMPRESS), sink_(&archive), level_(run.state.compression_level),
          remaining_(-1) {}

    // Extract mode: at level > 0 this reads the stream's first four bytes,
    // so `archive` must be at the start of the coded stream. `data_bytes`,
    // when not negative, is where the coded data ends: bytes after that many
    // are not read but taken for the end.
    BasicArithmeticCoder(RunContext& run, ByteSource& archive, int64_t data_bytes = -1)
        : run_(&run), predictor_(run), mode_(CoderMode::EXTRACT), source_(&archive), level_(run.state.compression_level),
          remaining_(data_bytes) {
        start_decoding();
    }

    // Either mode on a stdio stream from where it stands, through a buffered
    // adapter of the coder's own: compress mode hands its bytes to the stream
    // at flush() (and when the coder goes), extract mode reads ahead of what
    // it decoded.
    BasicArithmeticCoder(RunContext& run, CoderMode mode, std::FILE* archive, int64_t data_bytes = -1)
        : run_(&run), predictor_(run), mode_(mode), level_(run.state.compression_level), remaining_(data_bytes) {
        if (mode_ == CoderMode::COMPRESS) {
            own_sink_ = std::make_unique<ByteSink>(file_sink(archive));
            sink_ = own_sink_.get();
        } else {
            own_source_ = std::make_unique<ByteSource>(file_source(archive), static_cast<int64_t>(ftello(archive)));
            source_ = own_source_.get();
            start_decoding();
        }
    }
    ~BasicArithmeticCoder() {
        if (own_sink_) own_sink_->flush();
    }

    BasicArithmeticCoder(const BasicArithmeticCoder&) = delete;
    BasicArithmeticCoder& operator=(const BasicArithmeticCoder&) = delete;

    // Compress mode codes `bit`; extract mode ignores it and returns the
    // decoded bit. Kept whole inside the byte loops, with the predictor's
    // update inside it: left to the inliner, which weighs the loops' level-0
    // paths and the models' code together, it became a call per bit (a
    // dozen saved registers and the call, against some forty instructions
    // of its own) whenever the code around it grew.
    VORLIX_ALWAYS_INLINE int code_bit(int bit) {
        uint32_t p = static_cast<uint32_t>(predictor_.probability());
        if (p < 2048) ++p;  // keeps both sub-intervals non-empty
        const uint32_t r = high_ - low_;
        const uint32_t xmid = low_ + (r >> 12) * p + (((r & 0xFFF) * p) >> 12);
        const int y = mode_ == CoderMode::COMPRESS ? bit : (value_ <= xmid ? 1 : 0);
        run_->state.bit = y;
        if (y)
            high_ = xmid;
        else
            low_ = xmid + 1;
        // The predictor learns before any byte leaves: the models see the bit
        // in the same state on both sides.
        predictor_.update();
        while (((low_ ^ high_) & 0xFF000000u) == 0) {
            if (mode_ == CoderMode::COMPRESS) sink_->put(static_cast<uint8_t>(high_ >> 24));
            low_ <<= 8;
            high_ = (high_ << 8) | 255u;
            if (mode_ == CoderMode::EXTRACT) value_ = (value_ << 8) | archive_byte_or_255();
        }
        return y;
    }

    // Compress mode: one byte of the data stream, most significant bit first.
    void encode_byte(int c) {
        if (level_ == 0) {
            sink_->put(static_cast<uint8_t>(c));
            return;
        }
        for (int k = 7; k >= 0; --k) code_bit((c >> k) & 1);
    }

    // Extract mode: the byte source of the block decoder, the next decoded
    // byte (level 0: the next archive byte, -1 past its end).
    int decode_byte() {
        if (level_ == 0) {
            int c = next_archive_byte();
            if (c == EOF) {
                ++past_end_reads_;
                return -1;
            }
            return c;
        }
        int c = 0;
        for (int k = 0; k < 8; ++k) c = c * 2 + code_bit(0);
        return c;
    }

    // After the last file (compress mode). One byte is enough: the decoder
    // then holds that byte followed by 255s, which lies inside [low, high].
    // An adapter of the coder's own hands its bytes on here.
    void flush() {
        if (mode_ == CoderMode::COMPRESS && level_ > 0) sink_->put(static_cast<uint8_t>(low_ >> 24));
        if (own_sink_) own_sink_->flush();
    }

    // Compress mode: the coded bytes so far (the archive's bytes written
    // through this coder's sink, header included when it went there too).
    int64_t bytes_written() const { return sink_->written(); }

    // Extract mode: how many archive bytes were asked for past the archive's
    // end. A complete stream needs at most 3 of them at level > 0 (the
    // decoder's four-byte window over the one flush byte) and none at level
    // 0, so more than that proves the archive was truncated.
    int64_t past_end_reads() const { return past_end_reads_; }

    // Extract mode, after the last file: whether the data ended exactly where
    // the archive does. At level > 0 a complete stream has been read exactly 3
    // bytes past its end (the encoder wrote one byte per settled byte and one
    // flush byte; the decoder read four ahead and one per settled byte), so
    // `value` holds the flush byte followed by three 255s, and the flush byte
    // is the top byte of `low`, which the decoder tracks exactly as the
    // encoder did. More reads mean bytes are missing, fewer that the archive
    // holds bytes after its data; a last byte that is not the flush byte
    // means either (a damaged decode can settle bytes at another pace and
    // reach 3 reads by accident). At level 0 the last block must end at the
    // archive's end.
    //
    // Without a given end, a complete stream followed by FF FF FF (read by
    // the decoder as real bytes at level > 0, after the last block at level
    // 0) and anything else is END_MARKER_FOLLOWS: a trailer is there, but its
    // footer is not (cut, or damaged).
    StreamEnd stream_end() {
        if (level_ > 0) {
            if (past_end_reads_ > 3) return StreamEnd::TRUNCATED;
            const bool flush_byte = (value_ >> 24) == (low_ >> 24);
            if (past_end_reads_ == 0 && flush_byte && (value_ & 0xFFFFFFu) == 0xFFFFFFu)
                return StreamEnd::END_MARKER_FOLLOWS;
            if (past_end_reads_ < 3) return StreamEnd::TRAILING_BYTES;
            return flush_byte ? StreamEnd::COMPLETE : StreamEnd::WRONG_LAST_BYTE;
        }
        if (past_end_reads_ > 0) return StreamEnd::TRUNCATED;
        const int first = next_archive_byte();
        if (first == EOF) return StreamEnd::COMPLETE;
        if (first == 0xFF && next_archive_byte() == 0xFF && next_archive_byte() == 0xFF)
            return StreamEnd::END_MARKER_FOLLOWS;
        return StreamEnd::TRAILING_BYTES;
    }

    // True once the reads past the end exceed what a complete stream needs.
    // The block decoder uses this to stop skipping empty headers, which a
    // decoder past the end of a truncated stream could otherwise produce
    // without end.
    bool exhausted() const { return past_end_reads_ > (level_ > 0 ? 3 : 0); }

    Predictor& predictor() { return predictor_; }
    uint32_t low() const { return low_; }
    uint32_t high() const { return high_; }
    uint32_t value() const { return value_; }

private:
    void start_decoding() {
        if (level_ > 0) {
            for (int k = 0; k < 4; ++k) value_ = (value_ << 8) | archive_byte_or_255();
        }
    }

    // The next byte of the coded data, EOF at its end.
    int next_archive_byte() {
        if (remaining_ == 0) return EOF;
        const int c = source_->get();
        if (c != EOF && remaining_ > 0) --remaining_;
        return c;
    }

    uint32_t archive_byte_or_255() {
        int c = next_archive_byte();
        if (c == EOF) {
            ++past_end_reads_;
            return 255;
        }
        return static_cast<uint32_t>(c);
    }

    RunContext* run_;
    Predictor predictor_;
    CoderMode mode_;
    ByteSink* sink_ = nullptr;
    ByteSource* source_ = nullptr;
    std::unique_ptr<ByteSink> own_sink_;      // over a stdio stream given to the coder
    std::unique_ptr<ByteSource> own_source_;
    int level_;
    uint32_t low_ = 0;
    uint32_t high_ = 0xFFFFFFFFu;
    uint32_t value_ = 0;
    int64_t past_end_reads_ = 0;
    int64_t remaining_;  // bytes of coded data not yet read; negative: up to the end of the file
};

}  // namespace vorlix
