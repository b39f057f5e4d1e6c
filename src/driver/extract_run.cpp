// SPDX-License-Identifier: MIT
// The extract run in order: header (which fixes the level), history, the one
// coder on the stream, the target directory, every file in header order, and
// the check that the stream ended exactly where the archive does. A listing
// takes the first step only.
#include "driver/extract_run.hpp"

#include <sys/types.h>

#include <cerrno>
#include <cstring>

#include "core/fatal_error.hpp"
#include "core/text_buffer.hpp"
#include "driver/archive_coder.hpp"
#include "driver/archive_header.hpp"
#include "driver/command_line.hpp"
#include "driver/extraction_target.hpp"
#include "driver/file_extractor.hpp"
#include "driver/printable_name.hpp"
#include "driver/target_directory.hpp"
#include "transform/block_decoder.hpp"

namespace vorlix {

namespace {

// Read only: extraction never writes the archive, and a read-only archive
// must still extract.
OpenFile open_archive(const char* archive_name) {
    OpenFile archive(std::fopen(archive_name, "rb"));
    if (!archive) {
        const int error = errno;
        raise_system_error(printable_name(archive_name).c_str(), error);
    }
    return archive;
}

HeaderReading read_whole_header(std::FILE* archive, const char* archive_name, TextBuffer& header_text,
                                FileList& files, std::FILE* out) {
    const HeaderReading header = read_archive_header(archive, archive_name, header_text, files, out);
    // Every writer ends the header with 0x1A: the archive was cut short.
    if (!header.terminated)
        raise_fatal_formatted(MessageStream::ERR, "%s: archive is truncated in its header\n",
                              printable_name(archive_name).c_str());
    return header;
}

template <class Target>
int extract_each(FileExtractor& extractor, Target& target, const FileList& files) {
    int problems = 0;
    for (int k = 0; k < files.count; ++k)
        if (!extractor.extract(target, files.names[static_cast<size_t>(k)], files.sizes[static_cast<size_t>(k)]))
            ++problems;
    return problems;
}

// From the open archive on; `memory` null: files in the target directory.
int extract_all(RunContext& run, const Console& console, OpenFile& archive, const char* archive_name,
                const char* target, MemoryOutputs* memory) {
    TextBuffer header_text(run.ledger);
    FileList files(run.ledger);
    const HeaderReading header = read_whole_header(archive.get(), archive_name, header_text, files, console.out);
    const int level = header.level;
    run.state.compression_level = level;
    run.history.resize(level_table(run, 19));
    ArithmeticCoder coder(run, CoderMode::EXTRACT, archive.get());
    BlockDecoder decoder;

    int64_t total = 0;
    for (int k = 0; k < files.count; ++k) total += files.sizes[static_cast<size_t>(k)];
    // The models' memory before the first file is created: a run that
    // cannot have it ends here, with nothing written. (Without a byte to
    // decode, no model is ever built.)
    if (level > 0 && total > 0) coder.predictor().prepare();
    if (console.record) {
        console.record->set_total(static_cast<uint64_t>(total));
        console.record->set_file_count(files.count);
    }

    FileExtractor extractor(coder, decoder, console, archive_name);
    int problems = 0;
    if (memory) {
        problems = extract_each(extractor, *memory, files);
    } else {
        TextBuffer prefix(run.ledger);
        extraction_prefix(prefix, archive_name, target);
        TargetDirectory directory(prefix.text(), console.out);
        problems = extract_each(extractor, directory, files);
    }
    // Truncation inside a file's data was reported while decoding; this
    // catches what is left: the last bytes missing, or bytes after the data.
    // The files are kept either way.
    const StreamEnd end = coder.stream_end();
    if (end != StreamEnd::COMPLETE) {
        const char* what = end == StreamEnd::TRUNCATED        ? "archive is truncated"
                           : end == StreamEnd::TRAILING_BYTES ? "bytes after the archive data"
                                                              : "archive data ends wrong (truncated, or bytes after it)";
        raise_fatal_formatted(MessageStream::ERR, "%s: %s\n", printable_name(archive_name).c_str(), what);
    }
    const int64_t archive_read = ftello(archive.get());
    archive.reset();
    const int status = problems > 0 ? kExitSomeFiles : kExitDone;
    if (console.record) console.record->finish(static_cast<uint64_t>(archive_read), status);
    return status;
}

}  // namespace

int run_extraction(RunContext& run, const Console& console, const char* archive_name, const char* target) {
    OpenFile archive = open_archive(archive_name);
    const int status = extract_all(run, console, archive, archive_name, target, nullptr);
    run.ledger.report(console.out);
    return status;
}

int run_extraction(RunContext& run, const Console& console, OpenFile archive, MemoryOutputs& outputs) {
    return extract_all(run, console, archive, "(memory)", nullptr, &outputs);
}

int run_listing(RunContext& run, const Console& console, const char* archive_name) {
    OpenFile archive = open_archive(archive_name);
    TextBuffer header_text(run.ledger);
    FileList files(run.ledger);
    const HeaderReading header = read_whole_header(archive.get(), archive_name, header_text, files, nullptr);
    std::fseek(archive.get(), 0, SEEK_END);
    const int64_t archive_size = ftello(archive.get());
    archive.reset();

    std::fprintf(console.out, "Archive %s, level -%d, %d file(s):\n", printable_name(archive_name).c_str(),
                 header.level, files.count);
    int64_t total = 0;
    for (int k = 0; k < files.count; ++k) {
        const int32_t size = files.sizes[static_cast<size_t>(k)];
        std::fprintf(console.out, "%12ld %s\n", static_cast<long>(size),
                     printable_name(files.names[static_cast<size_t>(k)]).c_str());
        total += size;
    }
    std::fprintf(console.out, "%lld bytes in %d file(s), archive %lld bytes\n", static_cast<long long>(total),
                 files.count, static_cast<long long>(archive_size));
    if (console.record) console.record->finish(static_cast<uint64_t>(archive_size), kExitDone);
    return kExitDone;
}

}  // namespace vorlix
