// The compress run in order: inputs, archive and header, the sizes taken back
// from the header, the history, the one coder, every file, the single flush.
// The archive is checked for write errors before success is reported.
#include "driver/compress_run.hpp"

#include <sys/types.h>

#include <cerrno>
#include <cstring>

#include "coder/arithmetic_coder.hpp"
#include "core/fatal_error.hpp"
#include "core/text_buffer.hpp"
#include "driver/archive_header.hpp"
#include "driver/command_line.hpp"
#include "driver/file_compressor.hpp"
#include "driver/input_collection.hpp"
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

    OpenFile archive(std::fopen(archive_name.text(), "wb+"));
    if (!archive) {
        std::fprintf(console.err, "%s: %s\n", archive_name.text(), std::strerror(errno));
        raise_fatal(nullptr);
    }
    const int level = run.state.compression_level;
    write_archive_header(archive.get(), level, inputs.header_list());
    std::fprintf(console.out, "Creating archive %s with %d file(s)...\n", archive_name.text(), inputs.file_count());

    FileList files(run.ledger);
    files.resize(inputs.file_count());
    take_open_names(inputs.open_list(), files);
    LineReader reader(run.ledger);
    read_back_sizes(archive.get(), reader, files);

    run.history.resize(run.table_size(int64_t{1} << (19 + level)));
    ArithmeticCoder coder(run, CoderMode::COMPRESS, archive.get());
    BlockDecoder decoder;
    FileCompressor compressor(run, coder, decoder, archive.get(), console);
    int problems = inputs.problem_count();
    int64_t total = 0;
    for (int k = 0; k < files.count; ++k) {
        const int32_t size = files.sizes[static_cast<size_t>(k)];
        if (!compressor.compress(files.names[static_cast<size_t>(k)], size)) ++problems;
        total += size;
    }
    coder.flush();

    // A full disk must not pass for a complete archive.
    // (Flushing first retries what is still buffered, which brings back the
    // system's reason for a failed write.)
    int error = std::fflush(archive.get()) != 0 ? errno : 0;
    if (error == 0 && std::ferror(archive.get())) error = EIO;
    const int64_t archive_size = ftello(archive.get());
    if (std::fclose(archive.release()) != 0 && error == 0) error = errno;
    if (error != 0) {
        std::fprintf(console.err, "%s: %s\n", archive_name.text(), std::strerror(error));
        raise_fatal(nullptr);
    }
    std::fprintf(console.out, "%lld -> %lld\n", static_cast<long long>(total), static_cast<long long>(archive_size));
    run.ledger.report(console.out);
    return problems > 0 ? kExitSomeFiles : kExitDone;
}

}  // namespace vorlix
