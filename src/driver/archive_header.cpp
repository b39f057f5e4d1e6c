// Writing and reading the archive header. The reader is literal on purpose:
// the offsets it reports for a damaged header and the sizes it takes from
// lines such as "12abc" are what other builds report and take.
#include "driver/archive_header.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/fatal_error.hpp"

namespace vorlix {

namespace {

// The level digit of the first line; anything else (a first line of exactly
// the magic included) reads as the default level.
int level_of(const char* first_line) {
    int level = first_line[8] - '0';
    return level >= 0 && level <= 9 ? level : 5;
}

}  // namespace

const char* LineReader::read_line(std::FILE* in) {
    int64_t j = 0;
    for (;;) {
        int c = getc_unlocked(in);
        if (c == EOF || c == kHeaderTerminator) return nullptr;
        if (c == '\r') continue;
        if (c == '\n') break;
        if (j >= line_.size()) line_.resize(2 * j + 1);
        line_[static_cast<size_t>(j++)] = static_cast<char>(c);
    }
    if (j >= line_.size()) line_.resize(j + 1);
    line_[static_cast<size_t>(j)] = 0;
    return line_.text();
}

void write_archive_header(std::FILE* archive, int level, const char* header_list) {
    std::fprintf(archive, "%s%d\r\n%s", kArchiveMagic, level, header_list);
    putc_unlocked(kHeaderTerminator, archive);
}

void read_back_sizes(std::FILE* archive, LineReader& reader, FileList& files) {
    std::rewind(archive);
    reader.read_line(archive);
    for (int k = 0; k < files.count; ++k) {
        const char* line = reader.read_line(archive);
        files.sizes[static_cast<size_t>(k)] = line ? static_cast<int32_t>(std::strtol(line, nullptr, 10)) : 0;
    }
    std::fseek(archive, 0, SEEK_END);
}

HeaderReading read_archive_header(std::FILE* archive, const char* archive_name, LineReader& reader,
                                  TextBuffer& header_text, FileList& files, std::FILE* out) {
    const char* first = reader.read_line(archive);
    if (!first || std::strncmp(first, kArchiveMagic, 8) != 0) {
        raise_fatal_formatted(MessageStream::OUT, "%s: not a %s file\n", archive_name, "vorlix");
    }
    const int level = level_of(first);
    int count = 0;
    while (reader.read_line(archive)) ++count;
    if (out) std::fprintf(out, "Extracting %d file(s) from %s -%d\n", count, archive_name, level);

    // One past the terminator, or the end of the file when there is none.
    const long h = std::ftell(archive);
    if (h < 0) {  // not a seekable file: it cannot be read back
        raise_fatal_formatted(MessageStream::OUT, "%s: not a %s file\n", archive_name, "vorlix");
    }
    header_text.resize(h + 4);  // the 4 extra bytes are zero: the text ends in a NUL
    std::rewind(archive);
    const size_t got = std::fread(header_text.data(), 1, static_cast<size_t>(h), archive);
    (void)got;  // the bytes were just read once; a fresh buffer is zero where nothing arrives

    files.resize(count);
    char* t = header_text.data();
    const bool terminated = h > 0 && t[h - 1] == kHeaderTerminator;
    long cursor = 0;
    while (t[cursor] != 0 && t[cursor] != '\r') ++cursor;
    ++cursor;  // onto the LF that ends the first line
    for (int k = 0; k < count; ++k) {
        // A size is read as the text-to-long conversion reads it ("12abc" is
        // 12), but one no writer can produce (negative, or beyond what a
        // 32-bit signed size holds) is a damaged header, not a size to be
        // cut down to 32 bits: 4294967296 must not become an empty file.
        errno = 0;
        const long size = std::strtol(t + cursor + 1, nullptr, 10);
        if (size < 0 || size > INT32_MAX || errno == ERANGE) {
            raise_fatal_formatted(MessageStream::OUT, "%s: header corrupted at %d\n", archive_name,
                                  static_cast<int>(cursor + 1));
        }
        files.sizes[static_cast<size_t>(k)] = static_cast<int32_t>(size);
        while (t[cursor] != '\t' && t[cursor] != 0) ++cursor;
        files.names[static_cast<size_t>(k)] = t + cursor + 1;
        while (t[cursor] != '\r' && t[cursor] != 0) ++cursor;
        if (t[cursor] == 0) {
            raise_fatal_formatted(MessageStream::OUT, "%s: header corrupted at %d\n", archive_name,
                                  static_cast<int>(cursor));
        }
        t[cursor++] = 0;
    }
    return {level, terminated};
}

}  // namespace vorlix
