// Extracting or comparing one file. The stored name comes from the archive,
// that is from outside, so it is checked first: a name that is empty,
// absolute ("/", "\" or a drive such as "C:") or has a ".." component is
// never written. A file that exists is never overwritten but compared with
// the archived bytes; otherwise it is created (exclusively and without
// following a link at its last component), with any missing directories.
//
// Whatever happens to the output, exactly the archived number of bytes is
// decoded, so that the stream stays in step for every later file; the one
// exception is a truncated archive, which ends the run.
//
// With `memory` set, the outputs are buffers of a run in memory rather than
// files: a name already extracted is compared, any other created, by the
// same rules (no directories are made for them).
#pragma once

#include <cstdint>

#include "coder/arithmetic_coder.hpp"
#include "core/run_context.hpp"
#include "driver/console.hpp"
#include "driver/memory_files.hpp"
#include "transform/block_decoder.hpp"

namespace vorlix {

// Empty, absolute, drive-relative, or holding a ".." component between "/"
// or "\" separators.
bool is_unsafe_name(const char* stored_name);

// Creates every directory on the way to `path` that does not exist yet,
// outermost first, printing "Created directory %s\n" for each one made.
void create_missing_directories(MemoryLedger& ledger, const char* path, std::FILE* out);

class FileExtractor {
public:
    FileExtractor(RunContext& run, ArithmeticCoder& coder, BlockDecoder& decoder, const Console& console,
                  const char* archive_name, MemoryOutputs* memory = nullptr)
        : run_(&run), coder_(&coder), decoder_(&decoder), console_(console), archive_name_(archive_name),
          memory_(memory) {}

    // `path` is the target prefix followed by `stored_name`. Returns true when
    // the file was extracted or found identical; false when it was skipped,
    // differs, or could not be written completely (the console's record, if
    // any, gets which). A truncated archive ends the run through raise_fatal.
    bool extract(const char* path, const char* stored_name, int32_t size);

private:
    FileOutcome extract_or_compare(const char* path, const char* stored_name, int32_t size);
    bool compare(std::FILE* existing, const char* path, int32_t size);
    bool write(std::FILE* created, const char* path, int32_t size);
    void skip(const char* path, int32_t size);

    // The next file byte; a decoder that has read past the end of the
    // archive's data proves it truncated.
    int next_byte(const char* path, bool line_open) {
        const int d = decoder_->next_byte(*coder_);
        if (coder_->exhausted()) report_truncation(path, line_open);
        return d;
    }
    [[noreturn]] void report_truncation(const char* path, bool line_open);

    RunContext* run_;
    ArithmeticCoder* coder_;
    BlockDecoder* decoder_;
    Console console_;
    const char* archive_name_;
    MemoryOutputs* memory_;
};

}  // namespace vorlix
