// SPDX-License-Identifier: MIT
// Fuzz target: the archive trailer, which is read from the end of a file
// that may come from anyone before anything else of the archive is trusted.
// Three properties:
// - any bytes at all, read as an archive, give no trailer, a damaged one
//   (with the reason), one of a later version, or a valid one whose data
//   length leaves room for a header and whose records, written again, read
//   back the same;
// - records made from the input (checksums, times, modes, directory names)
//   written after a header read back exactly as they were written;
// - any bytes that begin like a level-0 archive go through the test run,
//   trailer and all, ending soundly (a FatalError is sound), and a run that
//   passes with a trailer has verified every file.
#include <cstring>
#include <string>
#include <vector>

#include "core/fatal_error.hpp"
#include "core/run_context.hpp"
#include "core/byte_stream.hpp"
#include "driver/archive_trailer.hpp"
#include "driver/console.hpp"
#include "driver/extract_run.hpp"
#include "driver/memory_files.hpp"
#include "driver/run_record.hpp"
#include "targets/fuzz_targets.hpp"
#include "targets/memory_file.hpp"

namespace vorlix::fuzz {

namespace {

constexpr size_t kMaxInput = 1 << 14;

bool same_attributes(const EntryAttributes& a, const EntryAttributes& b) {
    return a.flags == b.flags && a.seconds == b.seconds && a.nanoseconds == b.nanoseconds && a.mode == b.mode;
}

bool same_records(const Trailer& a, const Trailer& b) {
    if (a.files.size() != b.files.size() || a.directories.size() != b.directories.size()) return false;
    for (size_t k = 0; k < a.files.size(); ++k)
        if (a.files[k].checksum != b.files[k].checksum || !same_attributes(a.files[k].attributes, b.files[k].attributes))
            return false;
    for (size_t k = 0; k < a.directories.size(); ++k)
        if (a.directories[k].name != b.directories[k].name ||
            !same_attributes(a.directories[k].attributes, b.directories[k].attributes))
            return false;
    return a.data_checksum == b.data_checksum && a.data_length == b.data_length;
}

// `data` followed by the trailer of `t`'s records, read back.
Trailer rewritten(const std::string& data, const Trailer& t) {
    TrailerWriter writer;
    for (const TrailerFile& f : t.files) writer.add_file(f.checksum, f.attributes);
    for (const TrailerDirectory& d : t.directories) writer.add_directory(d.name, d.attributes);
    MemoryFile out;
    std::fwrite(data.data(), 1, data.size(), out.stream());
    writer.write(out.stream(), static_cast<int64_t>(data.size()), t.data_checksum);
    std::fflush(out.stream());
    return read_trailer(out.stream());
}

const char* read_arbitrary(const uint8_t* data, size_t size) {
    MemoryFile file(data, size);
    const Trailer t = read_trailer(file.stream());
    switch (t.state) {
        case Trailer::State::ABSENT: return nullptr;
        case Trailer::State::DAMAGED: return t.damage ? nullptr : "a damaged trailer without a reason";
        case Trailer::State::LATER_VERSION:
            return t.data_length >= 12 && static_cast<size_t>(t.data_length) < size ? nullptr
                                                                                    : "a later version's data length out of range";
        case Trailer::State::VALID: break;
    }
    if (t.data_length < 12 || static_cast<size_t>(t.data_length) + 28 > size) return "a valid trailer's data length out of range";
    const std::string before(reinterpret_cast<const char*>(data), static_cast<size_t>(t.data_length));
    const Trailer again = rewritten(before, t);
    if (again.state != Trailer::State::VALID || !same_records(t, again)) return "a valid trailer's records did not write back";
    return nullptr;
}

// Records from the input: per record a kind byte, then its fields.
const char* write_and_read(const uint8_t* data, size_t size) {
    Trailer t;
    size_t at = 0;
    const auto take = [&](int bytes) {
        uint64_t v = 0;
        for (int k = 0; k < bytes; ++k) v = (v << 8) | (at < size ? data[at++] : 0);
        return v;
    };
    while (at < size && t.files.size() + t.directories.size() < 64) {
        const uint8_t kind = static_cast<uint8_t>(take(1));
        EntryAttributes a;
        a.flags = static_cast<uint8_t>(kind >> 6);
        a.seconds = static_cast<int64_t>(take(8));
        a.nanoseconds = static_cast<uint32_t>(take(4) % 1000000000u);
        a.mode = static_cast<uint32_t>(take(2) & 07777u);
        if (kind & 1) {
            std::string name;
            for (size_t n = take(1) % 40 + 1; n > 0; --n) {
                const char c = static_cast<char>(take(1));
                name.push_back(c == 0 || c == '\r' || c == '\n' || c == '\t' || c == 0x1A ? '_' : c);
            }
            t.directories.push_back({name, a});
        } else {
            t.files.push_back({take(8), a});
        }
    }
    t.data_checksum = size;
    const std::string header = "vorlix -0\r\n\x1a";
    t.data_length = static_cast<int64_t>(header.size());
    const Trailer back = rewritten(header, t);
    if (back.state != Trailer::State::VALID) return "a written trailer did not read back as valid";
    if (!same_records(t, back)) return "a written trailer read back different records";
    return nullptr;
}

const char* test_run(const uint8_t* data, size_t size) {
    if (size < 10 || std::memcmp(data, "vorlix -0", 9) != 0) return nullptr;
    RunContext run;
    RunRecord record;
    NullOutput quiet;
    const Console console{quiet.get(), quiet.get(), nullptr, &record};
    try {
        ByteSource stream(std::span<const uint8_t>(data, size));
        const int status = run_test(run, console, stream);
        const RunResult& r = record.result();
        if (status == 0 && r.has_checksums)
            for (const FileResult& f : r.files)
                if (f.outcome != FileOutcome::VERIFIED) return "a test passed without verifying every file";
    } catch (const FatalError&) {
    }
    return nullptr;
}

}  // namespace

const char* trailer_target(const uint8_t* data, size_t size) {
    if (size > kMaxInput) size = kMaxInput;
    if (const char* fault = read_arbitrary(data, size)) return fault;
    if (const char* fault = write_and_read(data, size)) return fault;
    return test_run(data, size);
}

}  // namespace vorlix::fuzz
