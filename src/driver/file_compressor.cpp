// SPDX-License-Identifier: MIT
// Segment by segment: transform into the staging, verify with the run's block
// decoder from a block boundary, then code either the verified bytes or one
// plain block of the raw input (missing bytes as 255, so the header's size
// always holds).
#include "driver/file_compressor.hpp"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>

#include "core/fatal_error.hpp"
#include "driver/compression_pipeline.hpp"
#include "driver/input_file.hpp"
#include "driver/printable_name.hpp"
#include "driver/verification_source.hpp"
#include "transform/block_format.hpp"
#include "transform/block_segmenter.hpp"

namespace vorlix {

bool FileCompressor::compress(const char* path, int32_t size, bool follows_link) {
    // A file that cannot be opened when its turn comes (deleted, or its
    // permissions changed, since it was listed) is coded like one that has
    // shrunk to nothing: the header already holds its size.
    const InputFile opened = memory_ ? InputFile{} : open_input_file(path, follows_link);
    OpenFile file(opened.file);
    ByteSource source;
    bool have_input = false;
    const char* open_refusal = nullptr;
    if (memory_) {
        have_input = memory_->open(path, source);
        if (!have_input) open_refusal = std::strerror(errno);
    } else if (file) {
        source = ByteSource(file_source(file.get()), static_cast<int64_t>(ftello(file.get())));
        have_input = true;
    } else {
        open_refusal = opened.refusal;
    }
    ByteSource* input = have_input ? &source : nullptr;
    origin_ = input;
    read_error_ = 0;
    checksum_ = ContentChecksum();
    last_file_ = TrailerFile();
    struct stat st;
    if (file && fstat(fileno(file.get()), &st) == 0) last_file_.attributes = attributes_of(st);
    const int64_t start = coder_->bytes_written();
    console_.out->print("%s %ld -> ", printable_name(path).c_str(), static_cast<long>(size));

    // 2^(22+level) in a width where level 9 (2 GiB) does not overflow.
    const int64_t bound = int64_t{1} << (22 + run_->state.compression_level);
    int64_t first_missing = -1;
    for (int64_t offset = 0, remaining = size; remaining > 0;) {
        const int64_t count = remaining < bound ? remaining : bound;
        int64_t missing;
        if (input && !input->seekable()) {
            // The segment's bytes, read once, so that it can be read again.
            raw_->clear();
            {
                ByteSink raw(raw_->sink());
                // A small piece: a caller's thread may have a small stack.
                uint8_t piece[4096];
                for (int64_t left = count; left > 0;) {
                    const size_t want = left < static_cast<int64_t>(sizeof piece) ? static_cast<size_t>(left) : sizeof piece;
                    const size_t got = input->read(piece, want);
                    raw.write(piece, got);
                    if (got < want) break;
                    left -= static_cast<int64_t>(got);
                }
                raw.flush();
            }
            raw_->check();
            ByteSource segment = raw_->source(offset);
            missing = compress_segment(&segment, offset, count);
            raw_->check();
        } else {
            missing = compress_segment(input, offset, count);
        }
        if (first_missing < 0) first_missing = missing;
        remaining -= count;
        offset += count;
    }
    // The header already holds the listed size, so bytes beyond it cannot be
    // stored; the archive must not pass for a copy of the file as it is now.
    const bool grew = input && first_missing < 0 && input->get() != EOF;
    origin_ = nullptr;
    source = ByteSource();
    file.reset();
    settle();
    last_file_.checksum = checksum_.value();
    clear_progress(console_);
    console_.out->print("%-12ld\n", static_cast<long>(coder_->bytes_written() - start));
    if (open_refusal) {
        console_.err->print("%s: %s when its turn came; its %ld bytes are stored as bytes 255\n",
                     printable_name(path).c_str(), open_refusal, static_cast<long>(size));
        return false;
    }
    if (first_missing >= 0 && read_error_ != 0) {
        console_.err->print("%s: %s at %ld of %ld bytes while it was archived; the rest is stored as bytes 255\n",
                     printable_name(path).c_str(), std::strerror(read_error_), static_cast<long>(first_missing),
                     static_cast<long>(size));
        return false;
    }
    if (first_missing >= 0) {
        console_.err->print("%s: the file ended at %ld of %ld bytes while it was archived; the rest is stored as bytes 255\n",
                     printable_name(path).c_str(), static_cast<long>(first_missing), static_cast<long>(size));
        return false;
    }
    if (grew) {
        console_.err->print("%s: the file grew while it was archived; only its first %ld bytes are stored\n",
                     printable_name(path).c_str(), static_cast<long>(size));
        return false;
    }
    return true;
}

int64_t FileCompressor::compress_segment(ByteSource* input, int64_t offset, int64_t count) {
    // A file that is not there (input is null) has nothing to transform: its
    // segments are plain blocks of bytes 255, as for a file that shrank.
    // The transform's buffers come and go as in a run without threads.
    settle();
    const int64_t segment_start = input ? input->position() : 0;
    staged_->clear();
    if (input) {
        ByteSink staging(staged_->sink());
        encode_segment(run_->ledger, *input, staging, count);
        staging.flush();
        staged_->check();
        input->seek(segment_start);
    }
    ByteSource staged = staged_->source();
    VerificationSource verified(staged);

    // A verification that starts inside a block could accept bytes that the
    // extractor, which meets every segment at a block boundary, reads
    // differently; so every verification starts at a boundary.
    decoder_->reset();
    int64_t i = 0;
    int a = 0, d = 0;
    // The checksum takes the verified bytes only if the segment is stored
    // as verified; otherwise the plain block's bytes.
    ContentChecksum verified_checksum = checksum_;
    for (; input && i < count; ++i) {
        a = input->get();
        if (a == EOF) a = -1;
        d = decoder_->next_byte(verified);
        // An input that ended is never a match, even against a decoder that
        // has run out of bytes too.
        if (a != d || a < 0) break;
        verified_checksum.add(a);
    }

    // A staged byte that could not be read back is no mismatch of the
    // transform: the run cannot go on.
    const bool staged_ended = staged.get() == EOF;
    staged_->check();
    int64_t first_missing = -1;
    if (input && i == count && staged_ended) {
        checksum_ = verified_checksum;
        int64_t j = offset;
        staged.seek(0);
        for (int c = staged.get(); c != EOF; c = staged.get()) code(c, j++);
        staged_->check();
    } else {
        settle();
        clear_progress(console_);
        if (input)
            console_.out->print("Transform fails at %ld, input=%d decoded=%d, skipping...\n",
                         static_cast<long>(offset + i), a, d);
        put_block_header([this](int c) { code(c, -1); }, BlockType::DEFAULT, static_cast<uint32_t>(count));
        if (input) input->seek(segment_start);
        for (int64_t k = 0; k < count; ++k) {
            int c = input ? input->get() : EOF;
            if (c == EOF) {
                if (first_missing < 0) {
                    first_missing = offset + k;
                    if (input && origin_ && origin_->error() != 0) read_error_ = origin_->error();
                }
                c = 255;
            }
            checksum_.add(c);
            code(c, offset + k);
        }
    }
    return first_missing;
}

void FileCompressor::code(int c, int64_t counter) {
    if (pipeline_) {
        pipeline_->encode_byte(c, counter);
        return;
    }
    if (counter >= 0) show_progress(console_, counter);
    coder_->encode_byte(c);
}

void FileCompressor::settle() {
    if (pipeline_) pipeline_->drain();
}

}  // namespace vorlix
