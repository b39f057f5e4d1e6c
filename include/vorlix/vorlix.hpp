// SPDX-License-Identifier: MIT
// The vorlix library: archive files and directories into one vorlix archive,
// extract or compare an archive, and the same on byte buffers in memory.
//
// Every call is one self-contained run: it builds its own models, coder and
// memory ledger and releases them before it returns, so calls in different
// threads run side by side and give the same bytes as separate processes.
// Nothing here exits the process or prints to the process's streams: the
// run's messages go to the caller's sink, fatal conditions are thrown as
// vorlix::Error, and the outcome comes back as values.
#pragma once

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "vorlix/vorlix.hpp needs C++20 (compile with -std=c++20); C and older C++ use vorlix/vorlix.h"
#endif

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vorlix/vorlix_export.h"
#include "vorlix/vorlix_version.h"

namespace vorlix {

// The version of the library and of the command line built with it:
// VORLIX_VERSION_STRING of the headers it was built with.
VORLIX_API const char* version();

// What a run came to; the same numbers as the C interface's vorlix_result.
enum class Result : int {
    OK = 0,
    NOT_AN_ARCHIVE = 1,
    BAD_HEADER = 2,
    TRUNCATED = 3,
    DATA_AFTER_END = 4,
    DAMAGED = 5,
    OUT_OF_MEMORY = 6,
    MEMORY_LIMIT = 7,
    IO_ERROR = 8,
    BAD_ARGUMENT = 9,
    UNSAFE_NAME = 10,
    NOTHING_TO_DO = 11,
    CANCELLED = 12,
    NOT_FOUND = 13,
};

// What a message of a run is: a line (or a piece of one) of the run's
// report (what is being done, each file's result, the totals), or a warning
// (a file left out, not written or damaged, the system's reason for a
// failure). The command line prints reports on standard output and warnings
// on standard error.
enum class MessageKind {
    REPORT,
    WARNING,
    OUT [[deprecated("use MessageKind::REPORT")]] = REPORT,
    ERR [[deprecated("use MessageKind::WARNING")]] = WARNING,
};
using Stream [[deprecated("use MessageKind")]] = MessageKind;

// Receives every message of a run, in order, as text (a line may arrive in
// several pieces; names are printed with their control bytes escaped).
using MessageSink = std::function<void(MessageKind kind, std::string_view text)>;

// What a progress callback tells the run: go on, or stop. A run told to
// stop ends at once with Error code CANCELLED (C: VORLIX_CANCELLED), and
// leaves no archive and no partial file behind: an archive being written,
// and a file being extracted, are removed (a caller's sink has its end(false)
// called); files already extracted stay.
enum class Progress { CONTINUE, STOP };

// Called as the data is coded or decoded: bytes of file data done so far of
// the run's total. A callable returning Progress can stop the run; one
// returning nothing never does.
class ProgressCallback {
public:
    ProgressCallback() = default;
    ProgressCallback(std::nullptr_t) {}
    template <class F>
        requires std::is_invocable_v<F&, std::uint64_t, std::uint64_t> &&
                 (!std::is_same_v<std::remove_cvref_t<F>, ProgressCallback>)
    ProgressCallback(F f) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, std::uint64_t, std::uint64_t>>) {
            call_ = [f = std::move(f)](std::uint64_t done, std::uint64_t total) mutable {
                f(done, total);
                return Progress::CONTINUE;
            };
        } else {
            call_ = std::move(f);
        }
    }
    explicit operator bool() const { return static_cast<bool>(call_); }
    Progress operator()(std::uint64_t done, std::uint64_t total) const { return call_(done, total); }

private:
    std::function<Progress(std::uint64_t, std::uint64_t)> call_;
};

// The level a run compresses at unless told otherwise (the command line's
// too, with no level option).
inline constexpr int kDefaultLevel = 5;

struct Options {
    int level = kDefaultLevel; // 0 (store) to 9; ignored by extraction, which takes the archive's
    int threads = 0;           // compression: 0 = the program's choice (from level 4 on a thread per
                               // processor the process may use, up to three, when there are two or
                               // more and the files average 4 KiB or more, else one), 1 = one
                               // thread, 2 = the models ahead on a second thread, 3 or more = their
                               // counters on a third; the archive is the same with any number
                               // (extraction uses one)
    MessageSink messages;      // empty: messages are dropped
    ProgressCallback progress; // empty: no progress calls
    // Compression: write the bare format, without the trailer of checksums,
    // times, permission bits and empty directories after the coded data.
    // Extraction and testing: read the archive as the bare format, leaving
    // any trailer unread (nothing is checked but the end of the data).
    bool bare = false;
    // The most memory the run may need, in bytes (0: no limit). A level (or
    // an archive of a level) whose models need more, as memory_for_level
    // says, is refused with MEMORY_LIMIT before any of it is taken.
    std::uint64_t memory_limit = 0;
};

// The memory a run at `level` (0 to 9) needs at most: the figure the
// command line prints as its memory use, for data that builds every model
// (the usage text's figures). Throws Error (BAD_ARGUMENT) for another level.
VORLIX_API std::uint64_t memory_for_level(int level);

// What happened to one file of a run.
enum class FileOutcome {
    ARCHIVED,        // compressed into the archive as it was listed
    CHANGED,         // archived, but it shrank, grew or failed to read while archived
    LEFT_OUT,        // not archived (not found, unreadable, too large, unsafe or duplicate name, ...)
    EXTRACTED,       // created and written
    IDENTICAL,       // existed and equals the archived data
    DIFFERS,         // existed and differs from the archived data (or is longer)
    NOT_EXTRACTED,   // could not be created or written, or its name is unsafe
    DAMAGED,         // decoded, but its bytes do not have the checksum the archive keeps (kept as decoded)
    VERIFIED,        // testing: decoded, and its checksum holds
    UNCHECKED,       // testing: decoded from an archive without checksums
};

struct FileResult {
    std::string name;        // the stored name (compression: as stored; left out: the input path)
    std::int64_t size = 0;   // bytes listed in the archive
    FileOutcome outcome = FileOutcome::ARCHIVED;
    // Listing: what the archive's trailer keeps of the file, if anything.
    bool has_time = false;
    std::int64_t mtime_seconds = 0;       // since 1970-01-01 UTC
    std::uint32_t mtime_nanoseconds = 0;
    bool has_mode = false;
    std::uint32_t mode = 0;               // permission bits as archived
    // Why the file was not archived, written or returned, where a call says
    // so (extract_buffers); empty otherwise.
    std::string reason;
};

struct RunResult {
    std::vector<FileResult> files;   // in archive order (left-out inputs where they were met)
    int level = -1;                  // extraction, testing, listing: the archive's level
    std::uint64_t data_bytes = 0;    // sum of the listed file sizes
    std::uint64_t archive_bytes = 0; // size of the archive (compression) or of its data read
    // 0 when everything asked was done, 1 when some file was left out, not
    // written or differs, 2 when a file or the data is damaged (the file
    // outcomes say which; kept for callers that mirror the command line).
    int exit_status = 0;
    bool has_checksums = false;      // extraction, testing, listing: the archive carries a trailer
    std::vector<std::string> empty_directories;  // listing: the empty directories the trailer keeps
};

// A fatal condition: the run ended early (bad archive, archive that cannot be
// created or written, nothing to compress, out of memory, ...). code() says
// which (the streaming calls also give CANCELLED, NOT_FOUND from
// extract_file, and IO_ERROR for a caller's callback that failed); file()
// is the file it concerns (the archive, or an input or stored
// name), empty when there is none or the archive is in memory; what() is a
// message for a person, in English, without a line end.
class VORLIX_API Error : public std::runtime_error {
public:
    Error(Result code, const std::string& message, std::string file = {})
        : std::runtime_error(message), code_(code), file_(std::move(file)) {}
    Result code() const noexcept { return code_; }
    const std::string& file() const noexcept { return file_; }
    [[deprecated("the command line's exit status, always 2: use code()")]] int exit_status() const noexcept { return 2; }

private:
    Result code_;
    std::string file_;
};

// Archives `inputs` (files and directories, walked as the command line does)
// into `archive_path` (the full name, suffix included), with the command
// line's rules for stored names.
VORLIX_API RunResult compress_files(const std::string& archive_path, const std::vector<std::string>& inputs,
                                    const Options& options = {});

// Extracts `archive_path` into `target_directory` (created if missing; an
// empty one means the archive's own directory, as when the command line is
// given no target); files that exist are compared, never overwritten. A
// file whose checksum differs is kept as decoded, its outcome is DAMAGED and
// the exit status 2.
VORLIX_API RunResult extract_archive(const std::string& archive_path, const std::string& target_directory,
                                     const Options& options = {});

// Decodes the whole archive and writes nothing: every file's outcome is
// VERIFIED, DAMAGED, or UNCHECKED (an archive without checksums); the exit
// status is 0 only when every checksum holds and the data ends where it
// should.
VORLIX_API RunResult test_archive(const std::string& archive_path, const Options& options = {});

// The archive's files from its header, with the times and permission bits
// its trailer keeps; nothing is decoded.
VORLIX_API RunResult list_archive(const std::string& archive_path, const Options& options = {});

struct NamedBuffer {
    std::string name;                 // the stored name, a relative path with "/" separators
    std::vector<std::uint8_t> bytes;
};

// The bytes of the archive the command line writes for files of these names
// and contents, in this order. A name the command line would not store as
// given (unsafe, duplicate or clashing with another, holding a byte the
// header cannot hold) throws Error with the name and the reason.
// With `bare`, the bare format without a trailer (the archive the command
// line writes with --bare); otherwise the trailer holds each buffer's
// checksum (buffers have no time or permission bits).
VORLIX_API std::vector<std::uint8_t> compress_buffers(const std::vector<NamedBuffer>& files, int level = kDefaultLevel,
                                                      bool bare = false);
// The same with a run's options: the level, the bare form, the messages,
// progress with its cancel (Error CANCELLED) and the memory limit (a level
// above it is refused with MEMORY_LIMIT before anything is taken).
// (`compress_buffers(files, {})` is the form above at level 0: write
// `Options{}` for the defaults.)
VORLIX_API std::vector<std::uint8_t> compress_buffers(const std::vector<NamedBuffer>& files, const Options& options);

// The files of an archive, in header order. A damaged archive, or a file
// whose checksum differs, throws Error (DAMAGED).
// The extractor's rules hold: a file whose stored name it would not write
// (empty, absolute, with a .. component) is not returned, and a name met
// again is compared with the file already returned under it, not returned
// twice. Every such file is in `not_returned`, in header order, with its
// outcome (NOT_EXTRACTED, IDENTICAL or DIFFERS) and its reason.
struct BufferExtraction {
    std::vector<NamedBuffer> files;
    std::vector<FileResult> not_returned;
};
VORLIX_API BufferExtraction extract_buffers(std::span<const std::uint8_t> archive, const Options& options);

// The same without options, keeping the returned files only.
VORLIX_API std::vector<NamedBuffer> extract_buffers(std::span<const std::uint8_t> archive);

// test_archive on an archive held in memory.
VORLIX_API RunResult test_buffers(std::span<const std::uint8_t> archive, const Options& options = {});

// Streaming. Bytes come from a ReadFunction: it fills up to `capacity`
// bytes of `buffer` and returns how many, 0 at the end, -1 on failure.
// Bytes go to a WriteFunction, which takes all `count` of them and returns
// true, or false on failure. A callback that throws counts as failing.
using ReadFunction = std::function<std::int64_t(std::uint8_t* buffer, std::size_t capacity)>;
using WriteFunction = std::function<bool(const std::uint8_t* bytes, std::size_t count)>;

// One file of a streamed compression. The header lists every size before
// any data, so each entry says its size; its reader is called only when its
// turn comes, until it has given `size` bytes (or ended). A reader that
// gives fewer bytes is handled as the command line handles a file that
// shrank (the rest is stored as bytes 255), one that has more as a file that
// grew (only `size` bytes are stored): either way the archive stays valid
// and the file's outcome is CHANGED. A failing reader is one that ended.
struct StreamEntry {
    std::string name;        // the stored name, a relative path with "/" separators
    std::uint64_t size = 0;  // below 2 GiB
    ReadFunction read;
};

// Compresses `entries` in order (level, threads, bare and progress from
// `options`) and hands the archive's bytes to `archive` as they are made:
// the same bytes compress_buffers makes of the same data. Names are
// checked as compress_buffers checks them, before anything is read. Only a
// bounded part of any file is held in memory at a time: 4 MiB of a segment
// of 2^(22+level) bytes (twice for a reader), the rest of it in an unnamed
// temporary file in $TMPDIR (or /tmp). If the writer fails, or that
// temporary file cannot be made or written, the run ends with Error
// IO_ERROR; if the progress callback stops it, with CANCELLED: what was written is then not
// an archive, and the caller should drop it.
VORLIX_API RunResult compress_stream(const std::vector<StreamEntry>& entries, const WriteFunction& archive,
                                     const Options& options = {});

// An archive to read from: a buffer (`bytes`, read in place), or a reader
// with, where the caller can, a seek to an absolute offset and the whole
// size. A source that cannot seek is read as the bare format (Options::bare
// must be set: its trailer, at the end, cannot be found first), so nothing
// is checked but the end of the data; a seekable one is checked against its
// trailer as a file is.
struct ArchiveSource {
    std::span<const std::uint8_t> bytes;
    ReadFunction read;                            // used when set; otherwise `bytes`
    std::function<bool(std::uint64_t offset)> seek;
    std::function<std::int64_t()> size;           // -1: not known
};

// Where extracted files go, one after another: begin(name, size) before a
// file's bytes (false: the file is not extracted, its bytes are decoded and
// dropped, outcome NOT_EXTRACTED), bytes() with its decoded bytes in pieces,
// end(complete) after them: complete is false when the file is not whole
// (a failed write, a checksum that differs, a cancelled run); end's false
// makes the file NOT_EXTRACTED. A name met twice is handed over twice.
// Unsafe names are not handed over (NOT_EXTRACTED), as on disk.
struct FileSink {
    std::function<bool(const std::string& name, std::uint64_t size)> begin;
    WriteFunction bytes;
    std::function<bool(bool complete)> end;
};

// Extracts every file of the archive to `files`, with the outcomes in the
// result as extract_archive gives them (DAMAGED: the bytes were handed over
// and end(false) called). The archive's own failures throw Error.
VORLIX_API RunResult extract_stream(const ArchiveSource& archive, const FileSink& files, const Options& options = {});

// The file stored as `name` (the first of that name), decoding the archive
// up to it and stopping after it: the result lists only that file. Error
// NOT_FOUND when the header has no such name.
VORLIX_API RunResult extract_file(const ArchiveSource& archive, const std::string& name, const FileSink& file,
                                  const Options& options = {});

// The listing of list_archive from a source: the header, and the trailer
// when the source can seek (otherwise the times, permission bits and empty
// directories are not known and has_checksums is false). Nothing is decoded.
VORLIX_API RunResult list_stream(const ArchiveSource& archive, const Options& options = {});

}  // namespace vorlix
