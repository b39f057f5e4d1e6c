// SPDX-License-Identifier: MIT
// Writing and reading the archive header. The extract side reads the header
// in one pass, byte by byte, and stops at the first byte that breaks the
// form the writer produces; a second pass over the checked text then cuts it
// into sizes and names.
#include "driver/archive_header.hpp"

#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "core/fatal_error.hpp"
#include "driver/printable_name.hpp"

namespace vorlix {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The header's bytes as they are read, kept in a text (the names will point
// into it), with the offset of each byte in the archive.
class HeaderBytes {
public:
    HeaderBytes(ByteSource& in, TextBuffer& text) : in_(&in), text_(&text) {}

    // The next byte, or EOF.
    int next() {
        const int c = in_->get();
        if (c == EOF) return EOF;
        if (length_ + 1 >= text_->size()) text_->resize(2 * (length_ + 1) + 64);
        (*text_)[static_cast<size_t>(length_++)] = static_cast<char>(c);
        return c;
    }
    // The offset of the byte next() returned last.
    int64_t last() const { return length_ - 1; }
    // Ends the text after the bytes read.
    void finish() {
        if (length_ + 1 > text_->size()) text_->resize(length_ + 1);
        (*text_)[static_cast<size_t>(length_)] = 0;
        text_->resize(length_ + 1);
    }

private:
    ByteSource* in_;
    TextBuffer* text_;
    int64_t length_ = 0;
};

struct Scan {
    bool terminated = false;
    int64_t corrupted_at = -1;  // the offset of the first byte out of place
    int files = 0;              // complete file lines
};

// Checks everything after the magic, up to the terminator, the end of the
// archive or the first byte out of place.
Scan scan_header(HeaderBytes& bytes) {
    Scan scan;
    // A byte that is not what the form needs here: at the archive's end the
    // header is cut short, anywhere else it is corrupted.
    const auto fault = [&](int c) {
        if (c != EOF) scan.corrupted_at = bytes.last();
        return scan;
    };
    int c = bytes.next();
    if (!is_digit(c)) return fault(c);  // the level
    if ((c = bytes.next()) != '\r') return fault(c);
    if ((c = bytes.next()) != '\n') return fault(c);
    for (;;) {
        c = bytes.next();
        if (c == kHeaderTerminator) {
            scan.terminated = true;
            return scan;
        }
        // The size: decimal digits, without a leading zero unless it is "0".
        if (!is_digit(c)) return fault(c);
        const int first = c;
        int64_t size = c - '0';
        while (is_digit(c = bytes.next())) {
            size = 10 * size + (c - '0');
            if (first == '0' || size > INT32_MAX) return fault(c);
        }
        if (c != '\t') return fault(c);
        // The name: at least one byte, none of which ends a line, a field or the header.
        if ((c = bytes.next()) == '\r') return fault(c);
        for (; c != '\r'; c = bytes.next())
            if (c == EOF || c == '\n' || c == '\t' || c == 0 || c == kHeaderTerminator) return fault(c);
        if ((c = bytes.next()) != '\n') return fault(c);
        ++scan.files;
    }
}

// Cuts checked file lines into sizes and names: each name ends where its CR
// was.
void split_file_lines(char* t, FileList& files) {
    size_t at = kArchiveMagicLength + 3;  // past the magic, the level, CR and LF
    for (int k = 0; k < files.count; ++k) {
        int32_t size = 0;
        for (; t[at] != '\t'; ++at) size = 10 * size + (t[at] - '0');
        files.sizes[static_cast<size_t>(k)] = size;
        files.names[static_cast<size_t>(k)] = t + ++at;
        while (t[at] != '\r') ++at;
        t[at] = 0;
        at += 2;
    }
}

}  // namespace

const char* LineReader::read_line(ByteSource& in) {
    int64_t j = 0;
    for (;;) {
        int c = in.get();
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

const char* LineReader::read_line(std::FILE* in) {
    ByteSource source(file_source(in), static_cast<int64_t>(ftello(in)));
    const char* line = read_line(source);
    fseeko(in, static_cast<off_t>(source.position()), SEEK_SET);
    return line;
}

std::string archive_header_bytes(int level, const char* header_list) {
    std::string header = kArchiveMagic;
    header += std::to_string(level);
    header += "\r\n";
    header += header_list;
    header += static_cast<char>(kHeaderTerminator);
    return header;
}

void write_archive_header(ByteSink& archive, int level, const char* header_list) {
    const std::string header = archive_header_bytes(level, header_list);
    archive.write(reinterpret_cast<const uint8_t*>(header.data()), header.size());
}

void write_archive_header(std::FILE* archive, int level, const char* header_list) {
    const std::string header = archive_header_bytes(level, header_list);
    std::fwrite(header.data(), 1, header.size(), archive);
}

void read_back_sizes(const std::string& header, LineReader& reader, FileList& files) {
    ByteSource source(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(header.data()), header.size()));
    reader.read_line(source);
    for (int k = 0; k < files.count; ++k) {
        const char* line = reader.read_line(source);
        files.sizes[static_cast<size_t>(k)] = line ? static_cast<int32_t>(std::strtol(line, nullptr, 10)) : 0;
    }
}

void read_back_sizes(std::FILE* archive, LineReader& reader, FileList& files) {
    std::rewind(archive);
    ByteSource source(file_source(archive), 0);
    reader.read_line(source);
    for (int k = 0; k < files.count; ++k) {
        const char* line = reader.read_line(source);
        files.sizes[static_cast<size_t>(k)] = line ? static_cast<int32_t>(std::strtol(line, nullptr, 10)) : 0;
    }
    std::fseek(archive, 0, SEEK_END);
}

HeaderReading read_archive_header(std::FILE* archive, const char* archive_name, TextBuffer& header_text,
                                  FileList& files, MessageOutput* out) {
    ByteSource source(file_source(archive), static_cast<int64_t>(ftello(archive)));
    // Left after the header also when the header ends the run.
    struct Settle {
        ByteSource& source;
        std::FILE* archive;
        ~Settle() { fseeko(archive, static_cast<off_t>(source.position()), SEEK_SET); }
    } settle{source, archive};
    return read_archive_header(source, archive_name, header_text, files, out);
}

HeaderReading read_archive_header(ByteSource& archive, const char* archive_name, TextBuffer& header_text,
                                  FileList& files, MessageOutput* out) {
    HeaderBytes bytes(archive, header_text);
    for (size_t k = 0; k < kArchiveMagicLength; ++k) {
        if (bytes.next() != kArchiveMagic[k])
            raise_fatal_formatted(Result::NOT_AN_ARCHIVE, archive_name, MessageStream::OUT, "%s: not a %s file\n", printable_name(archive_name).c_str(),
                                  "vorlix");
    }
    const Scan scan = scan_header(bytes);
    if (scan.corrupted_at >= 0)
        raise_fatal_formatted(Result::BAD_HEADER, archive_name, MessageStream::OUT, "%s: header corrupted at %d\n", printable_name(archive_name).c_str(),
                              static_cast<int>(scan.corrupted_at));
    bytes.finish();
    char* t = header_text.data();
    const int level = is_digit(t[8]) ? t[8] - '0' : 0;  // not yet there in a header cut that short
    files.resize(scan.files);
    split_file_lines(t, files);
    if (scan.terminated && out)
        out->print("Extracting %d file(s) from %s -%d\n", files.count, printable_name(archive_name).c_str(), level);
    return {level, scan.terminated};
}

}  // namespace vorlix
