// SPDX-License-Identifier: MIT
// The compress run in order: inputs, archive and header, the sizes taken back
// from the header, the history, the one coder, every file, the single flush.
// The archive is written beside its name and takes it only when the run has
// finished, after its last message (ArchiveOutput).
#include "driver/compress_run.hpp"

#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "core/fatal_error.hpp"
#include "core/text_buffer.hpp"
#include "driver/archive_coder.hpp"
#include "driver/archive_header.hpp"
#include "driver/archive_output.hpp"
#include "driver/archive_trailer.hpp"
#include "driver/content_checksum.hpp"
#include "driver/command_line.hpp"
#include "driver/compression_pipeline.hpp"
#include "driver/file_compressor.hpp"
#include "driver/image_messages.hpp"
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

struct CodedTotals {
    int changed = 0;    // files that shrank or grew while they were coded
    int64_t data = 0;   // the listed sizes
};

// Everything between the collected inputs and the coder's flush: the header,
// the sizes read back from it, the history, and every file in header order.
// The trailer after the coded data: the checksum of everything before it is
// taken by reading the archive back.
void write_trailer(std::FILE* archive, const char* archive_name, const TrailerWriter& trailer) {
    if (std::fflush(archive) != 0) raise_system_error(printable_name(archive_name).c_str(), errno);
    const int64_t data_length = ftello(archive);
    uint64_t checksum = 0;
    if (fseeko(archive, 0, SEEK_SET) != 0 || !checksum_of_stream(archive, data_length, checksum))
        raise_system_error(printable_name(archive_name).c_str(), errno != 0 ? errno : EIO);
    if (fseeko(archive, data_length, SEEK_SET) != 0) raise_system_error(printable_name(archive_name).c_str(), errno);
    trailer.write(archive, data_length, checksum);
}

CodedTotals code_inputs(RunContext& run, const Console& console, InputCollection& inputs, std::FILE* archive,
                        const char* archive_name, const MemoryInputs* memory, bool bare) {
    const int level = run.state.compression_level;
    write_archive_header(archive, level, inputs.header_list());
    std::fprintf(console.out, "Creating archive %s with %d file(s)...\n", printable_name(archive_name).c_str(),
                 inputs.file_count());

    FileList files(run.ledger);
    files.resize(inputs.file_count());
    take_open_names(inputs.open_list(), files);
    LineReader reader(run.ledger);
    read_back_sizes(archive, reader, files);

    CodedTotals totals;
    for (int k = 0; k < files.count; ++k) totals.data += files.sizes[static_cast<size_t>(k)];
    if (console.record) {
        console.record->set_total(static_cast<uint64_t>(totals.data));
        console.record->set_file_count(files.count);
    }

    run.history.resize(level_table(run, 19));
    ArithmeticCoder coder(run, CoderMode::COMPRESS, archive);
    coder.predictor().report_images_to(image_reports_printed_on(console.out));
    BlockDecoder decoder;
    FileCompressor compressor(run, coder, decoder, archive, console, memory);
    // With two threads or more the models run ahead on a thread of their
    // own. A thread the system refuses, or memory it cannot give for the
    // pipeline's own buffers (a second history, the ring), leaves the run on
    // one thread: the same archive, in the memory a one-thread run needs.
    std::unique_ptr<CompressionPipeline> pipeline;
    if (level > 0 && run.threads >= 2) {
        try {
            pipeline = std::make_unique<CompressionPipeline>(run, coder, console);
        } catch (const std::system_error&) {
            pipeline.reset();
        } catch (const FatalError&) {
            pipeline.reset();
        } catch (const std::bad_alloc&) {
            pipeline.reset();
        }
        compressor.use_pipeline(pipeline.get());
    }
    TrailerWriter trailer;
    for (int k = 0; k < files.count; ++k) {
        const int32_t size = files.sizes[static_cast<size_t>(k)];
        if (console.record) console.record->begin_file(size);
        const bool as_listed = compressor.compress(files.names[static_cast<size_t>(k)], size, inputs.follows_link(k));
        if (!as_listed) ++totals.changed;
        trailer.add_file(compressor.last_file().checksum, compressor.last_file().attributes);
        if (console.record) console.record->archived(k, as_listed);
    }
    if (pipeline) pipeline->drain();
    coder.flush();
    if (!bare) {
        for (const InputCollection::EmptyDirectory& d : inputs.empty_directories())
            trailer.add_directory(d.stored, d.attributes);
        write_trailer(archive, archive_name, trailer);
    }
    return totals;
}

}  // namespace

int run_compression(RunContext& run, const Console& console, const char* archive_path, const char* const* names,
                    int name_count, bool first_names_archive, bool bare) {
    TextBuffer archive_name(run.ledger, archive_path);

    InputCollection inputs(run.ledger, console);
    for (int k = 0; k < name_count; ++k)
        inputs.collect(names[k], !(first_names_archive && k == 0 && name_count > 1));
    if (inputs.file_count() == 0) raise_fatal("Nothing to compress\n");

    ArchiveOutput archive(archive_name.text(), console.err);
    const CodedTotals totals = code_inputs(run, console, inputs, archive.file(), archive_name.text(), nullptr, bare);
    const int64_t archive_size = ftello(archive.file());
    archive.finish_writing();
    std::fprintf(console.out, "%lld -> %lld\n", static_cast<long long>(totals.data), static_cast<long long>(archive_size));
    run.ledger.report(console.out);
    const int status = inputs.problem_count() + totals.changed > 0 ? kExitSomeFiles : kExitDone;
    if (console.record) console.record->finish(static_cast<uint64_t>(archive_size), status);
    // The archive takes its name only after the last message and progress
    // call: a caller whose sink failed (its stream shows the error) sees the
    // run fail, and then no archive must have replaced the older one.
    if (std::ferror(console.out) || std::ferror(console.err)) raise_fatal(nullptr);
    archive.take_name();
    return status;
}

void run_compression(RunContext& run, const Console& console, const MemoryInputs& buffers, std::FILE* archive,
                     bool bare) {
    InputCollection inputs(run.ledger, console);
    for (const NamedBuffer& file : buffers.files()) {
        const char* refusal = inputs.list_buffer(file.name, static_cast<int64_t>(file.bytes.size()));
        if (refusal)
            raise_fatal_formatted(MessageStream::ERR, "%s: %s\n", printable_name(file.name).c_str(), refusal);
    }
    code_inputs(run, console, inputs, archive, "(memory)", &buffers, bare);
    if (std::fflush(archive) != 0 || std::ferror(archive)) raise_system_error("(memory)", errno != 0 ? errno : EIO);
}

}  // namespace vorlix
