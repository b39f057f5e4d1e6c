// SPDX-License-Identifier: MIT
// The extract run in order: the trailer (found from the end of the file, and
// checked before anything in it is believed), the header (which fixes the
// level), history, the one coder on the coded data, the target directory,
// every file in header order, the empty directories, and the check that the
// stream ended exactly where the data does. A test takes the same steps and
// writes nothing; a listing reads the trailer and the header only.
#include "driver/extract_run.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/fatal_error.hpp"
#include "core/level_memory.hpp"
#include "core/text_buffer.hpp"
#include "driver/archive_coder.hpp"
#include "driver/archive_header.hpp"
#include "driver/archive_trailer.hpp"
#include "driver/run_status.hpp"
#include "driver/content_checksum.hpp"
#include "driver/extraction_target.hpp"
#include "driver/file_extractor.hpp"
#include "driver/image_messages.hpp"
#include "driver/printable_name.hpp"
#include "driver/target_directory.hpp"
#include "driver/stored_name.hpp"
#include "platform/files.hpp"
#include "transform/block_decoder.hpp"

namespace vorlix {

namespace {

// Read only: extraction never writes the archive, and a read-only archive
// must still extract.
OpenFile open_archive(const char* archive_name) {
    OpenFile archive(platform::open_for_reading(archive_name));
    if (!archive) {
        const int error = errno;
        raise_system_error(error == ENOENT ? Result::NOT_FOUND : Result::IO_ERROR, printable_name(archive_name).c_str(),
                           error, archive_name);
    }
    return archive;
}

HeaderReading read_whole_header(ByteSource& archive, const char* archive_name, TextBuffer& header_text,
                                FileList& files, MessageOutput* out) {
    const HeaderReading header = read_archive_header(archive, archive_name, header_text, files, out);
    // Every writer ends the header with 0x1A: the archive was cut short.
    if (!header.terminated)
        raise_fatal_formatted(Result::TRUNCATED, archive_name, MessageStream::ERR, "%s: archive is truncated in its header\n",
                              printable_name(archive_name).c_str());
    return header;
}

[[noreturn]] void trailer_damaged(const char* archive_name, const char* what) {
    raise_fatal_formatted(Result::DAMAGED, archive_name, MessageStream::ERR,
                          "%s: archive trailer is damaged (%s); --bare reads the archive without it\n",
                          printable_name(archive_name).c_str(), what);
}

// What the trailer says, once its own checks hold; the archive is left at
// its first byte.
struct ExaminedArchive {
    Trailer trailer;
    bool checks = false;       // a trailer of this version: checksums, times, directories
    int64_t data_length = -1;  // where the coded data ends, or -1: the end of the file
    bool data_damaged = false;  // the checksum of header and coded data differs
};

// `verify_data`: also check the header and coded data against their
// checksum (a listing, which reads only the ends of the file, does not).
ExaminedArchive examine(ByteSource& archive, const char* archive_name, bool bare, MessageOutput* err,
                        bool verify_data = true) {
    ExaminedArchive e;
    // A source that cannot seek has no end to look at first.
    if (!bare && archive.seekable()) {
        e.trailer = read_trailer(archive);
        switch (e.trailer.state) {
            case Trailer::State::ABSENT: break;
            case Trailer::State::DAMAGED: trailer_damaged(archive_name, e.trailer.damage);
            case Trailer::State::LATER_VERSION:
                err->print("%s: archive trailer of version %d is not known here; its checks are skipped\n",
                             printable_name(archive_name).c_str(), e.trailer.version);
                e.data_length = e.trailer.data_length;
                break;
            case Trailer::State::VALID: {
                e.checks = true;
                e.data_length = e.trailer.data_length;
                if (!verify_data) break;
                uint64_t checksum = 0;
                if (!archive.seek(0) || !checksum_of_stream(archive, e.data_length, checksum))
                    trailer_damaged(archive_name, "the data before it cannot be read");
                e.data_damaged = checksum != e.trailer.data_checksum;
                // Said first: a damaged stream may end the run before its files are done.
                if (e.data_damaged)
                    err->print("%s: damaged, the checksum of the archive data differs\n",
                                 printable_name(archive_name).c_str());
                break;
            }
        }
    }
    if (archive.position() != 0 && !archive.seek(0))
        raise_system_error(Result::IO_ERROR, printable_name(archive_name).c_str(),
                           archive.error() != 0 ? archive.error() : errno, archive_name);
    return e;
}

// The header within the data, and one file record per header file.
void match_header(const ExaminedArchive& e, const ByteSource& archive, const char* archive_name, const FileList& files) {
    if (e.data_length >= 0 && archive.position() > e.data_length) trailer_damaged(archive_name, "the header runs into it");
    if (e.checks && e.trailer.files.size() != static_cast<size_t>(files.count))
        trailer_damaged(archive_name, "it lists another number of files than the header");
}

const TrailerFile* expected_of(const ExaminedArchive& e, int k) {
    return e.checks ? &e.trailer.files[static_cast<size_t>(k)] : nullptr;
}

template <class Target>
void extract_each(FileExtractor& extractor, Target& target, const FileList& files, const ExaminedArchive& e) {
    for (int k = 0; k < files.count; ++k)
        extractor.extract(target, files.names[static_cast<size_t>(k)], files.sizes[static_cast<size_t>(k)],
                          expected_of(e, k));
}

// The empty directories the trailer names, made by the safe walk; returns
// how many could not be made.
int create_directories(TargetDirectory& directory, const ExaminedArchive& e, const Console& console) {
    int problems = 0;
    const uint32_t umask = current_umask();
    for (const TrailerDirectory& d : e.trailer.directories) {
        const std::string path = directory.prefix() + d.name;
        if (is_unsafe_name(d.name.c_str())) {
            console.err->print("%s: unsafe name (empty, absolute or with a .. component), not created\n",
                         printable_name(path).c_str());
            ++problems;
            continue;
        }
        const TargetDirectory::DirectoryResult r = directory.create_directory(d.name.c_str());
        if (r.outcome == TargetDirectory::Outcome::LINK) {
            console.err->print("%s: symbolic link in the way at %s, not followed\n", printable_name(path).c_str(),
                         printable_name(path.substr(0, r.link_length)).c_str());
            ++problems;
        } else if (r.outcome != TargetDirectory::Outcome::OPENED) {
            console.err->print("%s: %s\n", printable_name(path).c_str(), std::strerror(r.error));
            ++problems;
        } else if (r.directory_fd >= 0) {
            const int error = restore_attributes(r.directory_fd, d.attributes, umask);
            close(r.directory_fd);
            if (error != 0)
                console.err->print("%s: time or permissions not restored: %s\n", printable_name(path).c_str(),
                             std::strerror(error));
        }
    }
    return problems;
}

// Truncation inside a file's data was reported while decoding; this catches
// what is left: the last bytes missing, bytes after the data, or a trailer
// whose footer is gone. The files are kept either way.
void check_end(ArithmeticCoder& coder, const char* archive_name, bool bare) {
    const StreamEnd end = coder.stream_end();
    if (end == StreamEnd::COMPLETE || (end == StreamEnd::END_MARKER_FOLLOWS && bare)) return;
    const Result code = end == StreamEnd::TRUNCATED        ? Result::TRUNCATED
                        : end == StreamEnd::TRAILING_BYTES ? Result::DATA_AFTER_END
                                                           : Result::DAMAGED;
    const char* what = end == StreamEnd::TRUNCATED            ? "archive is truncated"
                       : end == StreamEnd::TRAILING_BYTES     ? "bytes after the archive data"
                       : end == StreamEnd::END_MARKER_FOLLOWS ? "archive trailer is cut or damaged (its end is missing)"
                                                              : "archive data ends wrong (truncated, or bytes after it)";
    raise_fatal_formatted(code, archive_name, MessageStream::ERR, "%s: %s\n", printable_name(archive_name).c_str(), what);
}

enum class RunKind { EXTRACT, TEST };

// The first file stored as `name`, or -1.
int find_file(const FileList& files, const char* name) {
    for (int k = 0; k < files.count; ++k)
        if (std::strcmp(files.names[static_cast<size_t>(k)], name) == 0) return k;
    return -1;
}

// From the open archive on; `memory` null: files in the target directory.
// With `only`, the first file of that name: the files before it are decoded
// and passed over, and decoding stops after it (the end of the data is not
// reached, so it is not checked).
int decode_all(RunContext& run, const Console& console, ByteSource& archive, const char* archive_name, const char* target,
               MemoryOutputs* memory, bool bare, RunKind kind, const char* only = nullptr) {
    const ExaminedArchive e = examine(archive, archive_name, bare, console.err);
    TextBuffer header_text(run.ledger);
    FileList files(run.ledger);
    const HeaderReading header = read_whole_header(archive, archive_name, header_text, files,
                                                   kind == RunKind::EXTRACT && !only ? console.out : nullptr);
    const int wanted = only ? find_file(files, only) : -1;
    if (only && wanted < 0) throw FileNotFound{};
    if (kind == RunKind::TEST)
        console.out->print("Testing %d file(s) of %s -%d\n", files.count, printable_name(archive_name).c_str(),
                     header.level);
    match_header(e, archive, archive_name, files);
    const int level = header.level;
    check_memory_limit(run.memory_limit, level, archive_name, printable_name(archive_name).c_str());
    run.state.compression_level = level;
    run.history.resize(level_table(run, 19));
    const int64_t coded = e.data_length >= 0 ? e.data_length - archive.position() : -1;
    ArithmeticCoder coder(run, archive, coded);
    coder.predictor().report_images_to(image_reports_printed_on(*console.out));
    BlockDecoder decoder;

    const int decoded_files = only ? wanted + 1 : files.count;
    int64_t total = 0;
    for (int k = 0; k < decoded_files; ++k) total += files.sizes[static_cast<size_t>(k)];
    // The models' memory before the first file is created: a run that
    // cannot have it ends here, with nothing written. (Without a byte to
    // decode, no model is ever built.)
    if (level > 0 && total > 0) coder.predictor().prepare();
    if (console.record) {
        console.record->set_total(static_cast<uint64_t>(total));
        console.record->set_file_count(files.count);
        console.record->set_checksums(e.checks);
        console.record->set_level(level);
    }

    FileExtractor extractor(coder, decoder, console, archive_name);
    int problems = 0;
    if (kind == RunKind::TEST) {
        for (int k = 0; k < files.count; ++k)
            extractor.test(files.names[static_cast<size_t>(k)], files.sizes[static_cast<size_t>(k)], expected_of(e, k));
    } else if (memory && only) {
        for (int k = 0; k < wanted; ++k)
            extractor.pass_over(files.names[static_cast<size_t>(k)], files.sizes[static_cast<size_t>(k)]);
        extractor.extract(*memory, files.names[static_cast<size_t>(wanted)], files.sizes[static_cast<size_t>(wanted)],
                          expected_of(e, wanted));
    } else if (memory) {
        extract_each(extractor, *memory, files, e);
    } else {
        TextBuffer prefix(run.ledger);
        extraction_prefix(prefix, archive_name, target);
        TargetDirectory directory(prefix.text(), console.out);
        extract_each(extractor, directory, files, e);
        if (e.checks) problems += create_directories(directory, e, console);
    }
    const FileExtractor::Counts& counts = extractor.counts();
    if (!only) check_end(coder, archive_name, bare);
    problems += counts.differ + counts.skipped;
    if (counts.compared > 0)
        console.out->print("%d identical, %d differ, %d created, %d skipped%s\n", counts.identical, counts.differ,
                     counts.created, counts.skipped, counts.damaged > 0 ? ", some damaged" : "");
    const bool damaged = e.data_damaged || counts.damaged > 0;
    if (kind == RunKind::TEST) {
        if (!e.checks && e.trailer.state == Trailer::State::ABSENT)
            console.out->print("%s: no checksums (a bare archive): only the end of the data was checked\n",
                         printable_name(archive_name).c_str());
        else if (e.checks && !damaged)
            console.out->print("%s: every checksum holds and the data ends where it should\n",
                         printable_name(archive_name).c_str());
        if (!e.checks && e.trailer.state == Trailer::State::LATER_VERSION) ++problems;
    }
    if (damaged)
        console.err->print("%s: %d file(s) damaged%s\n", printable_name(archive_name).c_str(), counts.damaged,
                     e.data_damaged ? ", and the archive data" : "");
    const int64_t archive_read = archive.position();
    const int status = damaged ? kRunDamaged : problems > 0 ? kRunSomeFiles : kRunComplete;
    if (console.record) console.record->finish(static_cast<uint64_t>(archive_read), status);
    return status;
}

}  // namespace

int run_extraction(RunContext& run, const Console& console, const char* archive_name, const char* target, bool bare) {
    OpenFile file = open_archive(archive_name);
    ByteSource archive(file_source(file.get()), 0);
    const int status = decode_all(run, console, archive, archive_name, target, nullptr, bare, RunKind::EXTRACT);
    archive = ByteSource();
    file.reset();
    report_time_and_memory(console, run.ledger);
    return status;
}

int run_extraction(RunContext& run, const Console& console, ByteSource& archive, MemoryOutputs& outputs, bool bare,
                   const char* only) {
    return decode_all(run, console, archive, "(memory)", nullptr, &outputs, bare, RunKind::EXTRACT, only);
}

int run_test(RunContext& run, const Console& console, const char* archive_name, bool bare) {
    OpenFile file = open_archive(archive_name);
    ByteSource archive(file_source(file.get()), 0);
    const int status = decode_all(run, console, archive, archive_name, nullptr, nullptr, bare, RunKind::TEST);
    archive = ByteSource();
    file.reset();
    report_time_and_memory(console, run.ledger);
    return status;
}

int run_test(RunContext& run, const Console& console, ByteSource& archive, bool bare) {
    return decode_all(run, console, archive, "(memory)", nullptr, nullptr, bare, RunKind::TEST);
}

int run_test(RunContext& run, const Console& console, OpenFile archive, bool bare) {
    ByteSource source(file_source(archive.get()), static_cast<int64_t>(ftello(archive.get())));
    return run_test(run, console, source, bare);
}

int run_listing(RunContext& run, const Console& console, const char* archive_name) {
    OpenFile file = open_archive(archive_name);
    ByteSource archive(file_source(file.get()), 0);
    return run_listing(run, console, archive, archive_name);
}

int run_listing(RunContext& run, const Console& console, ByteSource& archive, const char* archive_name) {
    const ExaminedArchive e = examine(archive, archive_name, false, console.err, false);
    TextBuffer header_text(run.ledger);
    FileList files(run.ledger);
    const HeaderReading header = read_whole_header(archive, archive_name, header_text, files, nullptr);
    match_header(e, archive, archive_name, files);
    // A source that does not know its size has been read up to its data.
    const int64_t known_size = archive.size();
    const int64_t archive_size = known_size >= 0 ? known_size : archive.position();

    console.out->print("Archive %s, level -%d, %d file(s):\n", printable_name(archive_name).c_str(),
                 header.level, files.count);
    int64_t total = 0;
    for (int k = 0; k < files.count; ++k) {
        const int32_t size = files.sizes[static_cast<size_t>(k)];
        const char* name = files.names[static_cast<size_t>(k)];
        FileResult shown;
        if (e.checks) {
            const EntryAttributes& a = e.trailer.files[static_cast<size_t>(k)].attributes;
            char mode[8] = "----";
            if (a.has_mode()) std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(a.mode));
            console.out->print("%12ld %s %-29s %s\n", static_cast<long>(size), mode, format_time(a).c_str(),
                         printable_name(name).c_str());
            shown.has_time = a.has_time();
            shown.mtime_seconds = a.seconds;
            shown.mtime_nanoseconds = a.nanoseconds;
            shown.has_mode = a.has_mode();
            shown.mode = a.mode;
        } else {
            console.out->print("%12ld %s\n", static_cast<long>(size), printable_name(name).c_str());
        }
        if (console.record) console.record->shown(name, size, shown);
        total += size;
    }
    for (const TrailerDirectory& d : e.trailer.directories) {
        char mode[8] = "----";
        if (d.attributes.has_mode()) std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(d.attributes.mode));
        console.out->print("%12s %s %-29s %s/\n", "directory", mode, format_time(d.attributes).c_str(),
                     printable_name(d.name).c_str());
        if (console.record) console.record->empty_directory(d.name);
    }
    console.out->print("%lld bytes in %d file(s), archive %lld bytes\n", static_cast<long long>(total),
                 files.count, static_cast<long long>(archive_size));
    console.out->print(e.checks ? "CRC-64 checksums of every file and of the archive data\n"
                                       : "No checksums (a bare archive)\n");
    if (console.record) {
        console.record->set_checksums(e.checks);
        console.record->set_level(header.level);
        console.record->finish(static_cast<uint64_t>(archive_size), kRunComplete);
    }
    return kRunComplete;
}

}  // namespace vorlix
