// The extract run in order: header (which fixes the level), history, the one
// coder on the stream, the target directory, every file in header order, and
// the check that the stream ended exactly where the archive does.
#include "driver/extract_run.hpp"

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

int run_extraction(RunContext& run, const Console& console, const char* archive_name, const char* target) {
    // Read only: extraction never writes the archive, and a read-only
    // archive must still extract.
    OpenFile archive(std::fopen(archive_name, "rb"));
    if (!archive) {
        std::fprintf(console.err, "%s: %s\n", printable_name(archive_name).c_str(), std::strerror(errno));
        raise_fatal(nullptr);
    }
    TextBuffer header_text(run.ledger);
    FileList files(run.ledger);
    const HeaderReading header = read_archive_header(archive.get(), archive_name, header_text, files, console.out);
    if (!header.terminated) {
        // Every writer ends the header with 0x1A: the archive was cut short.
        std::fprintf(console.err, "%s: archive is truncated in its header\n", printable_name(archive_name).c_str());
        raise_fatal(nullptr);
    }
    const int level = header.level;
    run.state.compression_level = level;
    run.history.resize(int64_t{1} << (19 + level));
    ArithmeticCoder coder(run, CoderMode::EXTRACT, archive.get());
    BlockDecoder decoder;

    TextBuffer prefix(run.ledger);
    extraction_prefix(prefix, archive_name, target);
    TargetDirectory directory(prefix.text(), console.out);
    FileExtractor extractor(coder, decoder, console, archive_name);
    int problems = 0;
    for (int k = 0; k < files.count; ++k)
        if (!extractor.extract(directory, files.names[static_cast<size_t>(k)], files.sizes[static_cast<size_t>(k)]))
            ++problems;
    // Truncation inside a file's data was reported while decoding; this
    // catches what is left: the last bytes missing, or bytes after the data.
    // The files are kept either way.
    const StreamEnd end = coder.stream_end();
    if (end != StreamEnd::COMPLETE) {
        const char* what = end == StreamEnd::TRUNCATED        ? "archive is truncated"
                           : end == StreamEnd::TRAILING_BYTES ? "bytes after the archive data"
                                                              : "archive data ends wrong (truncated, or bytes after it)";
        std::fprintf(console.err, "%s: %s\n", printable_name(archive_name).c_str(), what);
        raise_fatal(nullptr);
    }
    archive.reset();
    run.ledger.report(console.out);
    return problems > 0 ? kExitSomeFiles : kExitDone;
}

}  // namespace vorlix
