// SPDX-License-Identifier: MIT
// The archive trailer: what an archive keeps beyond the bare format, after
// the coded data, where no reader of that format looks. A decoder reads
// every byte past the end of the coded data as 255 and, on an intact stream,
// reads exactly three bytes past it (none at level 0, whose data ends with its
// last block); so the trailer begins with FF FF FF, and the data decodes the
// same with or without it.
//
//   FF FF FF, version (1 byte), records..., footer
//   record: tag (1 byte), payload length (4 bytes), payload
//   footer: trailer length (8 bytes, from the FF FF FF to the end of the
//           file), CRC-64 of the trailer up to that field, magic "vorlixTR"
//
// Every number is most significant byte first. The trailer is found from the
// end of the file; the footer's length says where the coded data ends, so the
// decoder reads exactly that much and the exact end check still applies to
// it. Records are tagged: a reader skips a tag it does not know, so a later
// version can add records; a change that older readers must not misread
// takes a new version byte.
//
// Records of version 1:
//   DATA (once): length of header and coded data (8), their CRC-64 (8)
//   FILE (one per header file, in header order): flags (1), CRC-64 of the
//        file's original bytes (8), modification time in seconds (8, two's
//        complement) and nanoseconds (4), permission bits (4)
//   DIRECTORY (one per empty directory): flags, seconds, nanoseconds,
//        permission bits as for FILE, then the stored name (1..4096 bytes)
// Flags: bit 0 the time is known, bit 1 the permission bits are.
//
// The trailer comes from outside: the reader checks the footer, the
// trailer's own checksum and every field before it believes any of it, reads
// through a fixed buffer, and never sizes anything from a length it reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/byte_stream.hpp"
#include "driver/entry_attributes.hpp"

namespace vorlix {

inline constexpr uint8_t kTrailerVersion = 1;
inline constexpr char kTrailerMagic[8] = {'v', 'o', 'r', 'l', 'i', 'x', 'T', 'R'};
inline constexpr int64_t kTrailerFooterSize = 24;
inline constexpr uint32_t kTrailerMaxNameLength = 4096;

enum class TrailerTag : uint8_t { DATA = 1, FILE = 2, DIRECTORY = 3 };

struct TrailerFile {
    uint64_t checksum = 0;
    EntryAttributes attributes;
};

struct TrailerDirectory {
    std::string name;
    EntryAttributes attributes;
};

// Collects the records of a compress run and writes the trailer after the
// coded data.
class TrailerWriter {
public:
    void add_file(uint64_t checksum, const EntryAttributes& attributes) { files_.push_back({checksum, attributes}); }
    void add_directory(const std::string& name, const EntryAttributes& attributes) {
        directories_.push_back({name, attributes});
    }

    // Writes the trailer at the archive's current position, its end:
    // `data_length` bytes of header and coded data precede it.
    void write(ByteSink& archive, int64_t data_length, uint64_t data_checksum) const;
    void write(std::FILE* archive, int64_t data_length, uint64_t data_checksum) const;

private:
    std::vector<TrailerFile> files_;
    std::vector<TrailerDirectory> directories_;
};

struct Trailer {
    enum class State {
        ABSENT,         // no footer: a bare archive (or one cut short)
        VALID,          // every check held
        DAMAGED,        // a footer, but something in it or the trailer is wrong
        LATER_VERSION,  // a footer and a sound trailer of a version this reader does not know
    };
    State state = State::ABSENT;
    const char* damage = nullptr;  // DAMAGED: what is wrong
    int version = 0;
    int64_t data_length = 0;     // VALID, LATER_VERSION: bytes of header and coded data
    uint64_t data_checksum = 0;  // VALID
    std::vector<TrailerFile> files;
    std::vector<TrailerDirectory> directories;
};

// Looks for a trailer at the end of `archive`, a source that can seek and
// knows its size (one that cannot is taken for a bare archive); leaves it
// positioned anywhere.
Trailer read_trailer(ByteSource& archive);
Trailer read_trailer(std::FILE* archive);

}  // namespace vorlix
