// SPDX-License-Identifier: MIT
// The archive header: a short plain-text preamble that a pager can show.
// "vorlix -" and the level digit, CR LF, then one line per file (decimal
// size, TAB, stored name, CR LF) and the byte 0x1A; the coded stream follows
// at once. There is no count and no per-file framing in the stream: the sizes
// listed here are what divide the stream into files, so reader and writer
// must agree on every byte. The reader therefore takes exactly what a writer
// writes and nothing else: the level as one digit, sizes as plain decimal
// numbers (no sign, space or leading zero) up to 2^31 - 1, names of at least
// one byte without CR, LF, TAB, NUL or 0x1A, every line ended by CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/byte_stream.hpp"
#include "core/text_buffer.hpp"
#include "core/tracked_array.hpp"
#include "driver/message_output.hpp"

namespace vorlix {

inline constexpr char kArchiveMagic[] = "vorlix -";
inline constexpr size_t kArchiveMagicLength = sizeof kArchiveMagic - 1;
inline constexpr int kHeaderTerminator = 0x1A;

// The files of an archive in header order: sizes and names (pointers into a
// text owned elsewhere, each ending in a NUL).
struct FileList {
    explicit FileList(MemoryLedger& ledger) : sizes(ledger), names(ledger) {}
    void resize(int n) {
        count = n;
        sizes.resize(n);
        names.resize(n);
    }

    int count = 0;
    TrackedArray<int32_t> sizes;
    TrackedArray<const char*> names;
};

// Reads a stream line by line: CR bytes are dropped, LF ends a line, and the
// byte 0x1A or the end of the stream ends reading. One buffer serves the
// whole run; a returned line is valid until the next call. The compress side
// reads its own header back with it.
class LineReader {
public:
    explicit LineReader(MemoryLedger& ledger) : line_(ledger) {}

    // The next line without its LF, or null when there is none.
    const char* read_line(ByteSource& in);
    // From a stdio stream, left after the bytes the line took.
    const char* read_line(std::FILE* in);

private:
    TextBuffer line_;
};

// The whole header's bytes; `header_list` holds the file lines already in
// their final form.
std::string archive_header_bytes(int level, const char* header_list);

// Writes the whole header.
void write_archive_header(ByteSink& archive, int level, const char* header_list);
void write_archive_header(std::FILE* archive, int level, const char* header_list);

// Compress mode: takes each file's size back from the header just written
// (its leading decimal number) into files.sizes. files.count must be set.
// The stdio form reads the archive from its start and leaves it at its end,
// where the coded stream starts.
void read_back_sizes(const std::string& header, LineReader& reader, FileList& files);
void read_back_sizes(std::FILE* archive, LineReader& reader, FileList& files);

struct HeaderReading {
    int level;
    // False when the archive ended before the 0x1A that every writer puts
    // after the file lines; `files` then holds the complete lines before the
    // end, and nothing is printed.
    bool terminated;
};

// Extract mode: checks and parses the header, prints
// "Extracting %d file(s) from %s -%d\n" on `out` (unless it is null, as for
// a listing), fills `files` with names pointing into `header_text` and
// leaves the archive at the first byte of the coded stream. Fewer than 8
// bytes or another magic end the run through raise_fatal with
// "%s: not a %s file\n"; any byte that no writer would have put where it
// stands with "%s: header corrupted at %d\n" and its offset in the archive.
// Both messages belong on standard output.
HeaderReading read_archive_header(ByteSource& archive, const char* archive_name, TextBuffer& header_text,
                                  FileList& files, MessageOutput* out);
// From a stdio stream, left at the first byte after the header.
HeaderReading read_archive_header(std::FILE* archive, const char* archive_name, TextBuffer& header_text,
                                  FileList& files, MessageOutput* out);

}  // namespace vorlix
