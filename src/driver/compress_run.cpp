// SPDX-License-Identifier: MIT
// The compress run in order: inputs, archive and header, the sizes taken back
// from the header, the history, the one coder, every file, the single flush.
// The archive is written beside its name and takes it only when the run has
// finished, after its last message (ArchiveOutput).
#include "driver/compress_run.hpp"

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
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
#include "driver/run_status.hpp"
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

// The archive's sink, with the checksum of every byte that passes (the
// header and coded data, which the trailer holds the checksum of).
struct ChecksummedArchive {
    SinkBackend inner;
    ContentChecksum checksum;

    static bool write(void* context, const uint8_t* bytes, size_t count) {
        auto* self = static_cast<ChecksummedArchive*>(context);
        self->checksum.add(bytes, count);
        return self->inner.write(self->inner.context, bytes, count);
    }
};

// The directory a path names a file in: "." for a bare name.
std::string directory_of(const char* path) {
    const std::string p(path);
    const size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : p.substr(0, slash);
}

void raise_write_error(const char* archive_name, int error) {
    raise_system_error(Result::IO_ERROR, printable_name(archive_name).c_str(), error != 0 ? error : EIO, archive_name);
}

// Everything between the collected inputs and the coder's flush: the header,
// the sizes read back from it, the history, and every file in header order;
// then the trailer, after the coded data. The archive's sink is flushed.
CodedTotals code_inputs(RunContext& run, const Console& console, InputCollection& inputs, const SinkBackend& output,
                        const char* archive_name, const MemoryInputs* memory, bool bare, int64_t& archive_size) {
    const int level = run.state.compression_level;
    ChecksummedArchive checksummed{output, {}};
    ByteSink archive(SinkBackend{&checksummed, &ChecksummedArchive::write});
    const std::string header = archive_header_bytes(level, inputs.header_list());
    archive.write(reinterpret_cast<const uint8_t*>(header.data()), header.size());
    console.out->print("Creating archive %s with %d file(s)...\n", printable_name(archive_name).c_str(),
                 inputs.file_count());

    FileList files(run.ledger);
    files.resize(inputs.file_count());
    take_open_names(inputs.open_list(), files);
    LineReader reader(run.ledger);
    read_back_sizes(header, reader, files);

    CodedTotals totals;
    for (int k = 0; k < files.count; ++k) totals.data += files.sizes[static_cast<size_t>(k)];
    if (console.record) {
        console.record->set_total(static_cast<uint64_t>(totals.data));
        console.record->set_file_count(files.count);
    }

    run.history.resize(level_table(run, 19));
    ArithmeticCoder coder(run, archive);
    coder.predictor().report_images_to(image_reports_printed_on(*console.out));
    BlockDecoder decoder;
    FileCompressor compressor(run, coder, decoder, nullptr, console, memory);
    // Segments spill beside the archive, on the file system that must hold
    // it anyway; a run without an archive file spills to the temporary
    // directory (the compressor's default).
    if (!memory) compressor.stage_in(directory_of(archive_name));
    // With two threads or more the models run ahead on a thread of their
    // own (with three, their counters on another). A thread the system
    // refuses, or memory it cannot give for the pipeline's own buffers (a
    // second history, the ring), leaves the run on one thread: the same
    // archive, in the memory a one-thread run needs.
    // Left to the run, the threads are taken only where the files make them
    // pay (many small files would drain the pipeline at every file).
    std::unique_ptr<CompressionPipeline> pipeline;
    const bool threads = run.threads >= 2 && (!run.threads_only_where_they_pay ||
                                              pipeline_pays(files.sizes.data(), files.count));
    if (level > 0 && threads) {
        try {
            pipeline = std::make_unique<CompressionPipeline>(run, coder, console, run.threads);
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
    if (!archive.flush()) raise_write_error(archive_name, archive.error());
    if (!bare) {
        for (const InputCollection::EmptyDirectory& d : inputs.empty_directories())
            trailer.add_directory(d.stored, d.attributes);
        const int64_t data_length = archive.written();
        trailer.write(archive, data_length, checksummed.checksum.value());
        if (!archive.flush()) raise_write_error(archive_name, archive.error());
    }
    archive_size = archive.written();
    return totals;
}

}  // namespace

int run_compression(RunContext& run, const Console& console, const char* archive_path, const char* const* names,
                    int name_count, bool first_names_archive, bool bare) {
    TextBuffer archive_name(run.ledger, archive_path);

    InputCollection inputs(run.ledger, console);
    for (int k = 0; k < name_count; ++k)
        inputs.collect(names[k], !(first_names_archive && k == 0 && name_count > 1));
    if (inputs.file_count() == 0) raise_fatal(Result::NOTHING_TO_DO, "Nothing to compress\n");

    ArchiveOutput archive(archive_name.text(), console.err);
    int64_t archive_size = 0;
    const CodedTotals totals =
        code_inputs(run, console, inputs, file_sink(archive.file()), archive_name.text(), nullptr, bare, archive_size);
    archive.finish_writing();
    console.out->print("%lld -> %lld\n", static_cast<long long>(totals.data), static_cast<long long>(archive_size));
    report_time_and_memory(console, run.ledger);
    const int status = inputs.problem_count() + totals.changed > 0 ? kRunSomeFiles : kRunComplete;
    if (console.record) console.record->finish(static_cast<uint64_t>(archive_size), status);
    // The archive takes its name only after the last message and progress
    // call: a caller whose sink failed (its stream shows the error) sees the
    // run fail, and then no archive must have replaced the older one.
    if (console.out->failed() || console.err->failed()) raise_fatal(Result::IO_ERROR, nullptr);
    archive.take_name();
    return status;
}

void run_compression(RunContext& run, const Console& console, const MemoryInputs& buffers, const SinkBackend& archive,
                     bool bare) {
    InputCollection inputs(run.ledger, console);
    for (size_t k = 0; k < buffers.count(); ++k) {
        const std::string& name = buffers.name(k);
        const uint64_t size = buffers.size(k);
        const char* refusal =
            inputs.list_buffer(name, size > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(size));
        if (refusal)
            raise_fatal(size > INT32_MAX ? Result::BAD_ARGUMENT : Result::UNSAFE_NAME, MessageStream::ERR,
                        std::string(printable_name(name).c_str()) + ": " + refusal + "\n", name);
    }
    int64_t archive_size = 0;
    const CodedTotals totals = code_inputs(run, console, inputs, archive, "(memory)", &buffers, bare, archive_size);
    if (console.record)
        console.record->finish(static_cast<uint64_t>(archive_size),
                               inputs.problem_count() + totals.changed > 0 ? kRunSomeFiles : kRunComplete);
}

}  // namespace vorlix
