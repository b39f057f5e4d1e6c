// SPDX-License-Identifier: MIT
// Segment by segment: transform into a temporary file, verify with the run's
// block decoder from a block boundary, then code either the verified bytes or
// one plain block of the raw input (missing bytes as 255, so the header's
// size always holds).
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
#include "platform/files.hpp"
#include "transform/block_format.hpp"
#include "transform/block_segmenter.hpp"

namespace vorlix {

bool FileCompressor::compress(const char* path, int32_t size, bool follows_link) {
    // A file that cannot be opened when its turn comes (deleted, or its
    // permissions changed, since it was listed) is coded like one that has
    // shrunk to nothing: the header already holds its size.
    const InputFile opened = memory_ ? InputFile{} : open_input_file(path, follows_link);
    OpenFile input(memory_ ? memory_->open(path) : opened.file);
    const char* open_refusal = input ? nullptr : memory_ ? std::strerror(errno) : opened.refusal;
    read_error_ = 0;
    checksum_ = ContentChecksum();
    last_file_ = TrailerFile();
    struct stat st;
    if (input && !memory_ && fstat(fileno(input.get()), &st) == 0) last_file_.attributes = attributes_of(st);
    const int64_t start = ftello(archive_);
    std::fprintf(console_.out, "%s %ld -> ", printable_name(path).c_str(), static_cast<long>(size));

    // 2^(22+level) in a width where level 9 (2 GiB) does not overflow.
    const int64_t bound = int64_t{1} << (22 + run_->state.compression_level);
    int64_t first_missing = -1;
    for (int64_t offset = 0, remaining = size; remaining > 0;) {
        const int64_t count = remaining < bound ? remaining : bound;
        const int64_t missing = compress_segment(input.get(), offset, count);
        if (first_missing < 0) first_missing = missing;
        remaining -= count;
        offset += count;
    }
    // The header already holds the listed size, so bytes beyond it cannot be
    // stored; the archive must not pass for a copy of the file as it is now.
    const bool grew = input && first_missing < 0 && getc_unlocked(input.get()) != EOF;
    input.reset();
    settle();
    last_file_.checksum = checksum_.value();
    clear_progress(console_);
    std::fprintf(console_.out, "%-12ld\n", static_cast<long>(ftello(archive_) - start));
    if (open_refusal) {
        std::fprintf(console_.err, "%s: %s when its turn came; its %ld bytes are stored as bytes 255\n",
                     printable_name(path).c_str(), open_refusal, static_cast<long>(size));
        return false;
    }
    if (first_missing >= 0 && read_error_ != 0) {
        std::fprintf(console_.err, "%s: %s at %ld of %ld bytes while it was archived; the rest is stored as bytes 255\n",
                     printable_name(path).c_str(), std::strerror(read_error_), static_cast<long>(first_missing),
                     static_cast<long>(size));
        return false;
    }
    if (first_missing >= 0) {
        std::fprintf(console_.err, "%s: the file ended at %ld of %ld bytes while it was archived; the rest is stored as bytes 255\n",
                     printable_name(path).c_str(), static_cast<long>(first_missing), static_cast<long>(size));
        return false;
    }
    if (grew) {
        std::fprintf(console_.err, "%s: the file grew while it was archived; only its first %ld bytes are stored\n",
                     printable_name(path).c_str(), static_cast<long>(size));
        return false;
    }
    return true;
}

int64_t FileCompressor::compress_segment(std::FILE* input, int64_t offset, int64_t count) {
    // A file that is not there (input is null) has nothing to transform: its
    // segments are plain blocks of bytes 255, as for a file that shrank.
    // The transform's buffers come and go as in a run without threads.
    settle();
    OpenFile temporary(input ? platform::temporary_file() : nullptr);
    if (input && !temporary) raise_system_error("tmpfile", errno);
    std::FILE* tmp = temporary.get();
    const off_t segment_start = input ? ftello(input) : 0;
    if (input) {
        encode_segment(run_->ledger, input, tmp, count);
        std::rewind(tmp);
        fseeko(input, segment_start, SEEK_SET);
    }
    VerificationSource verified(tmp);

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
        a = getc_unlocked(input);
        if (a == EOF) a = -1;
        d = decoder_->next_byte(verified);
        // An input that ended is never a match, even against a decoder that
        // has run out of bytes too.
        if (a != d || a < 0) break;
        verified_checksum.add(a);
    }

    int64_t first_missing = -1;
    if (input && i == count && getc_unlocked(tmp) == EOF) {
        checksum_ = verified_checksum;
        std::rewind(tmp);
        int64_t j = offset;
        for (int c; (c = getc_unlocked(tmp)) != EOF; ++j) code(c, j);
    } else {
        settle();
        clear_progress(console_);
        if (input)
            std::fprintf(console_.out, "Transform fails at %ld, input=%d decoded=%d, skipping...\n",
                         static_cast<long>(offset + i), a, d);
        put_block_header([this](int c) { code(c, -1); }, BlockType::DEFAULT, static_cast<uint32_t>(count));
        if (input) fseeko(input, segment_start, SEEK_SET);
        for (int64_t k = 0; k < count; ++k) {
            int c = input ? getc_unlocked(input) : EOF;
            if (c == EOF) {
                if (first_missing < 0) {
                    first_missing = offset + k;
                    if (input && std::ferror(input)) read_error_ = errno;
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
