// SPDX-License-Identifier: MIT
// Where the file compressor keeps a segment it must read more than once: the
// transformed blocks until they are verified and coded, and the raw bytes of
// an input that cannot seek. A segment is up to 2^(22+level) bytes (2 GiB at
// -9), memory the program's report does not count, so only the first
// `memory_bytes` stay in memory and the rest goes to an anonymous temporary
// file. The file is made on the first spill and kept, reused, for the life
// of the staging; it has no name from the moment it exists (or from a few
// instructions later, with the catchable signals held off meanwhile), so
// nothing is left behind however the process ends.
//
// Four MiB in memory: one segment at -0, so small inputs never make a file,
// and at most 4 MiB (8 for an input that cannot seek) outside the printed
// figure at every level; beyond that, writing and reading back through the
// page cache costs far less than the models spend on the same bytes.
//
// A failure to create, write or read the file is kept (failed()); check()
// ends the run with "temporary file in DIR: reason".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/byte_stream.hpp"

namespace vorlix {

// An open, unnamed file for reading and writing in `directory`, or null with
// errno set. The one place of the staging's system calls (POSIX: open with
// O_TMPFILE, or an exclusive create of a short random name unlinked at once;
// `allow_unnamed` false takes that second way, for the tests).
std::FILE* open_anonymous_file(const std::string& directory, bool allow_unnamed = true);

// $TMPDIR, or /tmp where it is not set.
std::string temporary_directory();

class SegmentStaging {
public:
    static constexpr std::size_t kMemoryBytes = std::size_t{4} << 20;

    explicit SegmentStaging(std::string directory = temporary_directory(), std::size_t memory_bytes = kMemoryBytes);
    ~SegmentStaging();
    SegmentStaging(const SegmentStaging&) = delete;
    SegmentStaging& operator=(const SegmentStaging&) = delete;

    // Empties the staging; the sink then appends to it.
    void clear();
    SinkBackend sink() { return {this, &SegmentStaging::write}; }
    // The bytes staged, from the first; the source's offsets start at `start`
    // (a staged segment of a file keeps the file's offsets). It can seek.
    ByteSource source(std::int64_t start = 0);

    std::int64_t size() const { return static_cast<std::int64_t>(memory_.size()) + spilled_; }
    // True once some bytes went to the file (tests).
    bool has_spilled() const { return spill_ != nullptr; }

    // errno of the first failure with the file, 0 if none.
    int failed() const { return error_; }
    // Ends the run through raise_system_error when something failed.
    void check() const;

private:
    static bool write(void* context, const std::uint8_t* bytes, std::size_t count);
    static std::int64_t read(void* context, std::uint8_t* buffer, std::size_t capacity);
    static bool seek(void* context, std::int64_t offset);
    static std::int64_t length(void* context);
    bool fail(int error);

    std::string directory_;
    std::size_t memory_bytes_;
    std::vector<std::uint8_t> memory_;
    std::FILE* spill_ = nullptr;
    std::int64_t spilled_ = 0;     // bytes in the file
    std::int64_t start_ = 0;       // the source's first offset
    std::int64_t read_at_ = 0;     // the source's next byte, from the first staged
    int error_ = 0;
};

}  // namespace vorlix
