// SPDX-License-Identifier: MIT
// Compressing one file: its bytes are appended to the archive's one coded
// stream in segments of at most 2^(22+level) bytes. Each segment is cut into
// typed blocks (some transformed), staged in memory, which is decoded again
// at once with the run's block decoder and compared with the input; only a
// segment that comes back exactly is coded in its transformed form, any
// other is coded as one plain block of the raw bytes. Every archive can
// therefore be extracted, whatever the transforms make of unusual data.
//
// The segmenter and the comparison read the input more than once; an input
// that cannot seek (a caller's callback) has each segment's bytes staged
// first. The stagings keep a few MiB in memory and the rest of a segment in
// an unnamed temporary file (segment_staging.hpp), beside the archive for a
// run that writes one, in the temporary directory otherwise; they live as
// long as the compressor.
//
// The per-file line ("path size -> " ... coded size) and the progress
// numbers go to the console; the coded size counts the archive bytes written
// while the file was coded. With `memory` set, a path names one of its
// inputs instead of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_stream.hpp"
#include "core/run_context.hpp"
#include "driver/archive_coder.hpp"
#include "driver/archive_trailer.hpp"
#include "driver/console.hpp"
#include "driver/content_checksum.hpp"
#include "driver/memory_files.hpp"
#include "driver/segment_staging.hpp"
#include "transform/block_decoder.hpp"

namespace vorlix {

class CompressionPipeline;

class FileCompressor {
public:
    // The archive is the coder's: the coded size of a file is what the
    // coder wrote meanwhile. (`archive` is kept for the callers that pass
    // the stream the coder writes; it is not written here.)
    FileCompressor(RunContext& run, ArithmeticCoder& coder, BlockDecoder& decoder, std::FILE* archive,
                   const Console& console, const MemoryInputs* memory = nullptr)
        : run_(&run), coder_(&coder), decoder_(&decoder), console_(console), memory_(memory) {
        (void)archive;
    }

    // Segments beyond `memory_bytes` spill to a file in `directory` (by
    // default: the temporary directory, after 4 MiB). Before the first file.
    void stage_in(const std::string& directory, std::size_t memory_bytes = SegmentStaging::kMemoryBytes) {
        raw_ = std::make_unique<SegmentStaging>(directory, memory_bytes);
        staged_ = std::make_unique<SegmentStaging>(directory, memory_bytes);
    }

    // Bytes then go through `pipeline` (the models on a thread of their
    // own) to the coder; null: straight to the coder.
    void use_pipeline(CompressionPipeline* pipeline) { pipeline_ = pipeline; }

    // Codes the listed number of bytes of the file at `path`. Returns false
    // when the file ended before its listed size (it shrank after it was
    // listed), a read failed, or the file could not be opened at all (it was
    // deleted after it was listed): the missing bytes are then stored as
    // 255, the stream stays in step, and a line on the error stream says so;
    // likewise when it has grown beyond its listed size, of which only the
    // listed bytes are stored. The run goes on with the next file. The file
    // is opened without blocking and must still be a regular file (see
    // input_file.hpp; `follows_link`: a symbolic link at `path` is followed,
    // as the walk followed it; the compress run passes what the walk found);
    // one that is not is coded like one that vanished.
    bool compress(const char* path, int32_t size, bool follows_link = true);

    // True once a staging has gone beyond its memory into a file (tests).
    bool has_spilled() const { return raw_->has_spilled() || staged_->has_spilled(); }

    // The trailer's record of the file compress() coded last: the checksum
    // of the bytes stored (the 255s that stand for missing bytes included),
    // and the time and permission bits of the file as it was opened (none
    // for a buffer in memory, or a file that could not be opened).
    const TrailerFile& last_file() const { return last_file_; }

private:
    // Codes one segment of `input` (null: a file that could not be opened);
    // returns the file position of the input's first missing byte, or -1
    // when all of them were there.
    int64_t compress_segment(ByteSource* input, int64_t offset, int64_t count);

    // One byte to the coder, after the progress counter (-1: none shown).
    void code(int c, int64_t counter);
    // Every byte handed on so far is coded (a no-op without a pipeline).
    void settle();

    RunContext* run_;
    ArithmeticCoder* coder_;
    BlockDecoder* decoder_;
    Console console_;
    const MemoryInputs* memory_;
    CompressionPipeline* pipeline_ = nullptr;
    ByteSource* origin_ = nullptr;  // the current file's own source (whose errors count)
    int read_error_ = 0;  // errno of the current file's first failed read, 0 if none
    std::unique_ptr<SegmentStaging> raw_ = std::make_unique<SegmentStaging>();     // a segment of an input that cannot seek
    std::unique_ptr<SegmentStaging> staged_ = std::make_unique<SegmentStaging>();  // the transformed segment
    ContentChecksum checksum_;  // of the current file's bytes stored so far
    TrailerFile last_file_;
};

}  // namespace vorlix
