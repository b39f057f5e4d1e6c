// The compress run in order: inputs, archive and header, the sizes taken back
// from the header, the history, the one coder, every file, the single flush.
// The archive is written beside its name and takes it only when the run has
// finished (ArchiveOutput).
#include "driver/compress_run.hpp"

#include <sys/types.h>

#include <cerrno>
#include <cstring>

#include "core/fatal_error.hpp"
#include "core/text_buffer.hpp"
#include "driver/archive_coder.hpp"
#include "driver/archive_header.hpp"
#include "driver/archive_output.hpp"
#include "driver/command_line.hpp"
#include "driver/file_compressor.hpp"
#include "driver/input_collection.hpp"
#include "driver/printable_name.hpp"
#include "transform/block_decoder.hpp"

namespace vorlix {

namespace {

// The open-name list holds one full path per LF-ended line; each LF becomes
// the NUL that ends a name.
void take_open_names(TextBuffer& open_list, FileList& files) {
    char* t = open_list.data();
    for (int k = 0; k < files.count; ++k) {
        files.names[static_cast<size_t>(k)] = t;
        char* end = std::strchr(t, '\n');
        *end = 0;
        t = end + 1;
    }
}

}  // namespace

int run_compression(RunContext& run, const Console& console, char** names, int name_count) {
    TextBuffer archive_name(run.ledger, names[0]);
    archive_name.append(".vorlix");

    InputCollection inputs(run.ledger, console);
    for (int k = 0; k < name_count; ++k) inputs.collect(names[k], !(k == 0 && name_count > 1));
    if (inputs.file_count() == 0) raise_fatal("Nothing to compress\n");

    ArchiveOutput archive(archive_name.text(), console);
    const int level = run.state.compression_level;
    write_archive_header(archive.file(), level, inputs.header_list());
    std::fprintf(console.out, "Creating archive %s with %d file(s)...\n", printable_name(archive_name.text()).c_str(),
                 inputs.file_count());

    FileList files(run.ledger);
    files.resize(inputs.file_count());
    take_open_names(inputs.open_list(), files);
    LineReader reader(run.ledger);
    read_back_sizes(archive.file(), reader, files);

    run.history.resize(int64_t{1} << (19 + level));
    ArithmeticCoder coder(run, CoderMode::COMPRESS, archive.file());
    BlockDecoder decoder;
    FileCompressor compressor(run, coder, decoder, archive.file(), console);
    int problems = inputs.problem_count();
    int64_t total = 0;
    for (int k = 0; k < files.count; ++k) {
        const int32_t size = files.sizes[static_cast<size_t>(k)];
        if (!compressor.compress(files.names[static_cast<size_t>(k)], size)) ++problems;
        total += size;
    }
    coder.flush();
    const int64_t archive_size = ftello(archive.file());
    archive.commit();
    std::fprintf(console.out, "%lld -> %lld\n", static_cast<long long>(total), static_cast<long long>(archive_size));
    run.ledger.report(console.out);
    return problems > 0 ? kExitSomeFiles : kExitDone;
}

}  // namespace vorlix
