// SPDX-License-Identifier: MIT
// Fuzz target: the public streaming calls on arbitrary archives. A caller
// of list_stream, extract_stream or extract_file hands the library a reader
// (with or without seek) and a sink of its own; whatever the bytes are, the
// call must come back with a result or a vorlix::Error carrying a known
// code, must never hand an unsafe name to the sink, must keep the sink's
// order (begin, bytes up to the announced size, one end), and must refuse an
// archive above its memory limit before decoding it.
//
// Input layout: byte 0 chooses the call (bits 0-1: list, extract, extract
// the first listed name, extract a name not in the archive), the source
// (bit 2: it can seek; otherwise it is read as the bare form), bare reading
// of a seekable source (bit 3), a sink that refuses every second file (bit
// 4) and one whose writes fail (bit 5); the memory limit is level 0's
// figure, so that an archive of a higher level is refused; byte 1 the most bytes a read hands out (1 to 255, 0: 64 KiB);
// the rest (at most 16 KiB) is the archive.
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "driver/stored_name.hpp"
#include "targets/fuzz_targets.hpp"
#include "vorlix/vorlix.hpp"

namespace vorlix::fuzz {

namespace {

constexpr size_t kMaxArchive = 16384;

// What the sink saw, and the first broken promise.
struct SinkCheck {
    bool refuse_odd = false;
    bool fail_writes = false;
    bool open = false;
    std::uint64_t announced = 0;
    std::uint64_t given = 0;
    int begun = 0;
    const char* fault = nullptr;

    void broken(const char* why) {
        if (!fault) fault = why;
    }

    FileSink sink() {
        FileSink s;
        s.begin = [this](const std::string& name, std::uint64_t size) {
            if (open) broken("begin called while a file was open");
            if (name.empty() || name.find('\0') != std::string::npos || is_unsafe_name(name.c_str()))
                broken("an unsafe name was handed to the sink");
            const bool take = !(refuse_odd && (begun % 2) == 1);
            ++begun;
            open = take;
            announced = size;
            given = 0;
            return take;
        };
        s.bytes = [this](const std::uint8_t*, std::size_t n) {
            if (!open) broken("bytes handed over outside a file");
            given += n;
            if (given > announced) broken("more bytes handed over than the file's size");
            return !fail_writes;
        };
        s.end = [this](bool complete) {
            if (!open) broken("end called without an open file");
            if (complete && given != announced) broken("a file ended complete without all its bytes");
            open = false;
            return true;
        };
        return s;
    }
};

bool known_code(Result code) {
    const int c = static_cast<int>(code);
    return c >= static_cast<int>(Result::NOT_AN_ARCHIVE) && c <= static_cast<int>(Result::NOT_FOUND);
}

}  // namespace

const char* streaming_target(const uint8_t* data, size_t size) {
    if (size < 2) return nullptr;
    const uint8_t flags = data[0];
    const size_t piece = data[1] == 0 ? 65536 : data[1];
    const size_t length = size - 2 < kMaxArchive ? size - 2 : kMaxArchive;
    const std::vector<std::uint8_t> bytes(data + 2, data + 2 + length);
    const int call = flags & 3;
    const bool seekable = (flags & 4) != 0;
    // The limit is level 0's: an archive of any other level is refused
    // before its models are built (decoding through the models is the
    // extract target's; under the sanitizers a level-1 input decodes at a
    // few per second, a level-0 one at hundreds).
    const int limit_level = 0;

    size_t at = 0;
    ArchiveSource source;
    source.read = [&](std::uint8_t* buffer, std::size_t capacity) -> std::int64_t {
        size_t n = bytes.size() - at;
        if (n > capacity) n = capacity;
        if (n > piece) n = piece;
        if (n > 0) std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return static_cast<std::int64_t>(n);
    };
    if (seekable) {
        source.seek = [&](std::uint64_t offset) {
            if (offset > bytes.size()) return false;
            at = static_cast<size_t>(offset);
            return true;
        };
        source.size = [&]() { return static_cast<std::int64_t>(bytes.size()); };
    }
    Options options;
    options.bare = !seekable || (flags & 8) != 0;
    options.memory_limit = memory_for_level(limit_level);

    SinkCheck check;
    check.refuse_odd = (flags & 16) != 0;
    check.fail_writes = (flags & 32) != 0;
    try {
        // The listing first (its names choose the file to extract); a
        // source read to its end is read again from the start.
        const RunResult listed = list_stream(source, options);
        at = 0;
        if (call == 0) return nullptr;
        RunResult result;
        if (call == 1) {
            result = extract_stream(source, check.sink(), options);
        } else {
            std::string name = "no such file";
            if (call == 2 && !listed.files.empty()) name = listed.files.front().name;
            result = extract_file(source, name, check.sink(), options);
            if (call == 3 && !listed.files.empty()) {
                bool present = false;
                for (const FileResult& f : listed.files) present = present || f.name == name;
                if (!present) return "extract_file found a name the header does not list";
            }
        }
        if (result.level > limit_level) return "an archive above the memory limit was extracted";
        if (static_cast<int>(result.files.size()) < check.begun) return "a file handed over is not in the outcome";
    } catch (const Error& e) {
        if (!known_code(e.code())) return "an Error without a known code";
        if (e.code() == Result::BAD_ARGUMENT || e.code() == Result::OUT_OF_MEMORY)
            return "a call on a valid source and sink failed as a bad argument or out of memory";
    } catch (const std::exception&) {
        return "a call threw something other than vorlix::Error";
    } catch (...) {
        return "a call threw something other than an exception";
    }
    if (check.open) return "a file was left open in the sink";
    return check.fault;
}

}  // namespace vorlix::fuzz
