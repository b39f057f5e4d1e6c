// SPDX-License-Identifier: MIT
// Fuzz target: the archive header. The header is the first thing read from
// an archive that may come from anyone, and its sizes and names decide every
// later step of an extraction. Two properties are checked:
// - any bytes at all are either refused through the fatal-error path or
//   parsed into a file list that the writer would write as exactly those
//   bytes (up to and with the terminator; for a header cut short, the
//   complete lines before the cut), with the stream starting right after
//   the terminator;
// - a header written from any file list the writer produces (names of at
//   least one byte without CR, LF, TAB, NUL or 0x1A, sizes up to 2^31 - 1)
//   reads back as that list, on both the compress side (sizes only) and the
//   extract side.
#include <cstring>
#include <string>
#include <vector>

#include "core/fatal_error.hpp"
#include "core/run_context.hpp"
#include "driver/archive_header.hpp"
#include "driver/extraction_target.hpp"
#include "driver/file_extractor.hpp"
#include "driver/stored_name.hpp"
#include "targets/fuzz_targets.hpp"
#include "targets/memory_file.hpp"

namespace vorlix::fuzz {

namespace {

constexpr size_t kMaxInput = 1 << 16;

const char* parse_arbitrary(const uint8_t* data, size_t size) {
    MemoryFile file(data, size);
    RunContext run;
    TextBuffer text(run.ledger);
    FileList files(run.ledger);
    HeaderReading header{};
    try {
        header = read_archive_header(file.stream(), "fuzz", text, files, NullOutput().get());
    } catch (const FatalError& error) {
        return error.text.empty() ? "a refused header must give its reason" : nullptr;
    }
    const uint8_t* terminator = static_cast<const uint8_t*>(std::memchr(data, 0x1A, size));
    const size_t h = terminator ? static_cast<size_t>(terminator - data) + 1 : size;
    if (header.terminated != (terminator != nullptr)) return "terminated flag disagrees with the bytes";
    if (std::ftell(file.stream()) != static_cast<long>(h)) return "not positioned at the coded stream";
    if (header.level < 0 || header.level > 9) return "level out of range";
    int lines = 0;
    for (size_t k = 0; k < h; ++k) lines += data[k] == '\n';
    if (files.count != (lines > 0 ? lines - 1 : 0)) return "file count is not the number of file lines";
    const char* begin = text.text();
    const char* end = begin + text.size();
    std::string list;
    for (int k = 0; k < files.count; ++k) {
        const char* name = files.names[static_cast<size_t>(k)];
        if (name < begin || name >= end) return "name outside the header text";
        if (!std::memchr(name, 0, static_cast<size_t>(end - name))) return "name not ended inside the header text";
        if (files.sizes[static_cast<size_t>(k)] < 0) return "a negative size was accepted";
        list += std::to_string(files.sizes[static_cast<size_t>(k)]) + "\t" + name + "\r\n";
        // What an extraction does next with the name.
        TextBuffer prefix(run.ledger);
        extraction_prefix(prefix, "dir/fuzz.vorlix", nullptr);
        prefix.append(name);
        (void)is_unsafe_name(name);
    }
    // The reader takes nothing but what the writer writes.
    const std::string read(reinterpret_cast<const char*>(data), h);
    if (header.terminated) {
        if (read != "vorlix -" + std::to_string(header.level) + "\r\n" + list + "\x1a")
            return "an accepted header is not what the writer writes for its list";
    } else if (files.count > 0 && read.compare(11, list.size(), list) != 0) {
        return "the lines before a cut are not what the writer writes for them";
    }
    return nullptr;
}

bool allowed_in_name(uint8_t c) { return c != '\r' && c != '\n' && c != '\t' && c != 0 && c != 0x1A; }

// Cuts the input into file entries at LF bytes: the first four bytes of an
// entry give its size, the rest its name (bytes a header cannot hold dropped).
const char* write_and_read_back(const uint8_t* data, size_t size) {
    if (size == 0) return nullptr;
    const int level = data[0] % 10;
    std::vector<int32_t> sizes;
    std::vector<std::string> names;
    for (size_t at = 1; at < size && sizes.size() < 256;) {
        const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(data + at, '\n', size - at));
        const size_t stop = lf ? static_cast<size_t>(lf - data) : size;
        uint32_t n = 0;
        size_t k = at;
        for (; k < stop && k < at + 4; ++k) n = n << 8 | data[k];
        std::string name;
        for (; k < stop; ++k)
            if (allowed_in_name(data[k])) name += static_cast<char>(data[k]);
        // Every stored name has a byte at least (pushed rather than assigned:
        // g++ 12 at -O3 warns falsely, -Wrestrict, on assigning a literal).
        if (name.empty()) name.push_back('f');
        sizes.push_back(static_cast<int32_t>(n & 0x7FFFFFFF));
        names.push_back(name);
        at = stop + 1;
    }
    std::string list;
    for (size_t k = 0; k < sizes.size(); ++k) list += std::to_string(sizes[k]) + "\t" + names[k] + "\r\n";

    MemoryFile file;
    RunContext run;
    LineReader reader(run.ledger);  // the compress side reads its sizes back with it
    write_archive_header(file.stream(), level, list.c_str());
    const long written = std::ftell(file.stream());

    FileList back(run.ledger);
    back.resize(static_cast<int>(sizes.size()));
    read_back_sizes(file.stream(), reader, back);
    if (std::ftell(file.stream()) != written) return "compress side not left at the end of the header";
    for (size_t k = 0; k < sizes.size(); ++k)
        if (back.sizes[k] != sizes[k]) return "compress side read back another size";

    MemoryFile copy(file.contents());
    TextBuffer text(run.ledger);
    FileList files(run.ledger);
    HeaderReading header{};
    try {
        header = read_archive_header(copy.stream(), "fuzz", text, files, NullOutput().get());
    } catch (const FatalError&) {
        return "a written header was refused";
    }
    if (!header.terminated || header.level != level) return "level or terminator lost";
    if (std::ftell(copy.stream()) != written) return "extract side not at the coded stream";
    if (files.count != static_cast<int>(sizes.size())) return "file count changed";
    for (size_t k = 0; k < sizes.size(); ++k) {
        if (files.sizes[k] != sizes[k]) return "size changed";
        if (names[k] != files.names[k]) return "name changed";
    }
    return nullptr;
}

}  // namespace

const char* header_target(const uint8_t* data, size_t size) {
    if (size > kMaxInput) size = kMaxInput;
    if (const char* fault = parse_arbitrary(data, size)) return fault;
    return write_and_read_back(data, size);
}

}  // namespace vorlix::fuzz
