// SPDX-License-Identifier: MIT
// Extracting or comparing one file. The stored name comes from the archive,
// that is from outside, so it is checked first: a name that is empty,
// absolute ("/", "\" or a drive such as "C:") or has a ".." component is
// never written. It is then resolved below the target directory without
// following any link (TargetDirectory). A file that exists is never
// overwritten but compared with the archived bytes; otherwise it is written
// under a temporary name, with any missing directories, and takes its name
// only when all its bytes are written: a run that fails or is interrupted
// leaves no partial file under a real name, and a retry extracts it.
//
// Whatever happens to the output, exactly the archived number of bytes is
// decoded, so that the stream stays in step for every later file; the one
// exception is a truncated archive, which ends the run.
//
// The outputs of a run in memory (MemoryOutputs) are resolved the same way,
// by the same code: a name already extracted is compared, any other created;
// outputs handed to a caller's sink are only ever created.
#pragma once

#include <cstdint>
#include <string>

#include "core/byte_stream.hpp"
#include "driver/archive_coder.hpp"
#include "driver/archive_trailer.hpp"
#include "driver/console.hpp"
#include "driver/content_checksum.hpp"
#include "driver/memory_files.hpp"
#include "driver/target_directory.hpp"
#include "transform/block_decoder.hpp"

namespace vorlix {

class FileExtractor {
public:
    FileExtractor(ArithmeticCoder& coder, BlockDecoder& decoder, const Console& console, const char* archive_name)
        : coder_(&coder), decoder_(&decoder), console_(console), archive_name_(archive_name) {}

    // Resolves `stored_name` below the target and compares, extracts or
    // skips it; messages show the path (the target's prefix and the name).
    // Returns the outcome: EXTRACTED, IDENTICAL, DIFFERS (bytes, time or
    // permission bits), NOT_EXTRACTED (skipped, or not written completely)
    // or DAMAGED. A truncated archive ends the run through raise_fatal. The console's
    // record, if any, gets the file's outcome. `Target` is a TargetDirectory
    // or the MemoryOutputs of a run in memory.
    //
    // `expected`, when the archive has a trailer, is what it keeps of the
    // file: the decoded bytes are held to its checksum (a mismatch is
    // DAMAGED: reported, the bytes kept), and a created file gets its time
    // and permission bits once its data is written; a compared one has them
    // compared.
    template <class Target>
    FileOutcome extract(Target& target, const char* stored_name, int32_t size, const TrailerFile* expected = nullptr);

    // Test mode: decodes the file, writes nothing, and holds the bytes to
    // `expected` when there is one (VERIFIED, DAMAGED or UNCHECKED).
    FileOutcome test(const char* stored_name, int32_t size, const TrailerFile* expected);

    // The counts for the summary of a run that compared files.
    struct Counts {
        int identical = 0;
        int differ = 0;
        int created = 0;
        int skipped = 0;
        int compared = 0;
        int damaged = 0;
    };
    const Counts& counts() const { return counts_; }

    // The ways of decoding one file's bytes, each taking exactly `size` of
    // them; `path` is what the messages show. compare and write take a
    // stream the caller opened and close it, and return the file's outcome;
    // write then has the target complete the file it created, or abandon it
    // when it is not whole.
    FileOutcome compare(std::FILE* existing, const char* path, int32_t size);
    FileOutcome write(TargetDirectory& target, std::FILE* created, const char* path, int32_t size);
    void skip(const char* path, int32_t size);
    // Decodes a file that is not wanted (extracting one file of many),
    // without a message; the record's progress goes on over it.
    void pass_over(const char* stored_name, int32_t size);

private:
    template <class Target>
    FileOutcome extract_into(Target& target, const char* stored_name, int32_t size);
    FileOutcome open_and_decode(TargetDirectory& target, const char* stored_name, const std::string& path,
                                int32_t size);
    FileOutcome open_and_decode(MemoryOutputs& target, const char* stored_name, const std::string& path,
                                int32_t size);
    // Compares the decoded bytes with `existing`; `file` (may be null) is
    // the file it reads, whose time and permission bits are compared too.
    FileOutcome compare_bytes(ByteSource& existing, std::FILE* file, const char* path, int32_t size);
    // Decodes into `out` after the file's "Extracting" text; returns the
    // first write error (errno), 0 if none.
    int decode_into(ByteSink& out, const char* path, int32_t size);
    // The closing text of a written file, and its outcome.
    FileOutcome report_written(int error, bool bad, int attribute_error, const char* path);

    // The next file byte; a decoder that has read past the end of the
    // archive's data proves it truncated.
    int next_byte(const char* path, bool line_open) {
        const int d = decoder_->next_byte(*coder_);
        if (coder_->exhausted()) report_truncation(path, line_open);
        checksum_.add(d < 0 ? 255 : d);
        return d;
    }
    [[noreturn]] void report_truncation(const char* path, bool line_open);
    // After a file's bytes: whether they are not what the trailer says, with
    // the message on the error stream.
    bool damaged(const char* path);
    // Compares an existing file's time and permission bits with the
    // archive's (reported on the error stream); returns the closing text
    // when they differ, null when they agree.
    const char* compare_attributes(std::FILE* existing, const char* path);

    ArithmeticCoder* coder_;
    BlockDecoder* decoder_;
    Console console_;
    const char* archive_name_;
    const TrailerFile* expected_ = nullptr;  // the current file's record, if any
    ContentChecksum checksum_;                // of the current file's decoded bytes
    uint32_t umask_ = current_umask();
    Counts counts_;
};

}  // namespace vorlix
