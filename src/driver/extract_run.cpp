// The extract run in order: header (which fixes the level), history, the one
// coder on the stream, the target prefix, and every file in header order.
#include "driver/extract_run.hpp"

#include <cerrno>
#include <cstring>

#include "coder/arithmetic_coder.hpp"
#include "core/fatal_error.hpp"
#include "core/text_buffer.hpp"
#include "driver/archive_header.hpp"
#include "driver/command_line.hpp"
#include "driver/extraction_target.hpp"
#include "driver/file_extractor.hpp"
#include "transform/block_decoder.hpp"

namespace vorlix {

int run_extraction(RunContext& run, const Console& console, const char* archive_name, const char* target) {
    // Read only: extraction never writes the archive, and a read-only
    // archive must still extract.
    OpenFile archive(std::fopen(archive_name, "rb"));
    if (!archive) {
        std::fprintf(console.err, "%s: %s\n", archive_name, std::strerror(errno));
        raise_fatal(nullptr);
    }
    LineReader reader(run.ledger);
    TextBuffer header_text(run.ledger);
    FileList files(run.ledger);
    const HeaderReading header = read_archive_header(archive.get(), archive_name, reader, header_text, files, console.out);
    if (!header.terminated) {
        // Every writer ends the header with 0x1A: the archive was cut short.
        std::fprintf(console.err, "%s: archive is truncated in its header\n", archive_name);
        raise_fatal(nullptr);
    }
    const int level = header.level;
    run.state.compression_level = level;
    run.history.resize(run.table_size(int64_t{1} << (19 + level)));
    ArithmeticCoder coder(run, CoderMode::EXTRACT, archive.get());
    BlockDecoder decoder;

    TextBuffer prefix(run.ledger);
    extraction_prefix(prefix, archive_name, target);
    FileExtractor extractor(run, coder, decoder, console, archive_name);
    int problems = 0;
    for (int k = 0; k < files.count; ++k) {
        const char* name = files.names[static_cast<size_t>(k)];
        TextBuffer path(run.ledger, prefix.text());
        path.append(name);
        if (!extractor.extract(path.text(), name, files.sizes[static_cast<size_t>(k)])) ++problems;
    }
    archive.reset();
    run.ledger.report(console.out);
    return problems > 0 ? kExitSomeFiles : kExitDone;
}

}  // namespace vorlix
