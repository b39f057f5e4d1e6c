// SPDX-License-Identifier: MIT
// The library's calls over the driver. A run's messages reach the caller's
// sink through the driver's two message outputs, each text in one call as
// it is printed, so the sink sees every message at once and in order across
// the two kinds. Nothing outlives a call: the channels, the record and the
// RunContext are objects of the call.
#include "vorlix/vorlix.hpp"

#include <cerrno>
#include <cstring>
#include <exception>
#include <string_view>

#include "core/fatal_error.hpp"
#include "core/level_memory.hpp"
#include "driver/compression_pipeline.hpp"
#include "driver/run_status.hpp"
#include "driver/compress_run.hpp"
#include "driver/extract_run.hpp"
#include "driver/library.hpp"
#include "driver/printable_name.hpp"
#include "driver/stored_name.hpp"
#include "driver/memory_files.hpp"
#include "driver/run_record.hpp"

namespace vorlix {

namespace {

// A run's two message outputs over the caller's sink: each text the driver
// prints is one call of the sink, at once, with its kind. An exception from
// the sink is not let through the driver's printing (a warning may be
// printed while the run cleans up, or while the models' thread waits for the
// run): the first is kept and thrown again when the run is over, the sink is
// not called again for either kind, and the outputs count as failed, so that
// a compress run sees it before its archive takes its name.
class SinkMessages {
public:
    explicit SinkMessages(const MessageSink& sink)
        : sink_(&sink), reports_(backend(sink, report_channel_)), warnings_(backend(sink, warning_channel_)) {}
    SinkMessages(const SinkMessages&) = delete;
    SinkMessages& operator=(const SinkMessages&) = delete;

    MessageOutput* reports() { return &reports_; }
    MessageOutput* warnings() { return &warnings_; }
    void rethrow() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    struct Channel {
        SinkMessages* owner;
        MessageKind kind;
    };

    // An empty sink drops every text before it is formatted.
    static MessageOutput::Backend backend(const MessageSink& sink, Channel& channel) {
        return MessageOutput::Backend{&channel, sink ? &SinkMessages::write : nullptr};
    }

    static bool write(void* context, std::string_view text) {
        const Channel& channel = *static_cast<Channel*>(context);
        SinkMessages& self = *channel.owner;
        if (self.failure_) return false;
        try {
            (*self.sink_)(channel.kind, text);
        } catch (...) {
            self.failure_ = std::current_exception();
            return false;
        }
        return true;
    }

    const MessageSink* sink_;
    std::exception_ptr failure_;
    Channel report_channel_{this, MessageKind::REPORT};
    Channel warning_channel_{this, MessageKind::WARNING};
    MessageOutput reports_;
    MessageOutput warnings_;
};

// The name the in-memory runs give their archive in the driver's texts.
constexpr char kMemoryArchive[] = "(memory)";

// The code, the file and the printed text without its line ends (and
// without the in-memory archive's name before it), for what().
Error public_error(const FatalError& error) {
    std::string message = error.text;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    std::string file = error.subject;
    if (file == kMemoryArchive) {
        file.clear();
        constexpr std::string_view prefix = "(memory): ";
        if (message.starts_with(prefix)) message.erase(0, prefix.size());
    }
    if (message.empty()) message = "the run ended early";
    return Error(error.code, message, std::move(file));
}

void check_level(int level) {
    if (level < 0 || level > 9) throw Error(Result::BAD_ARGUMENT, "Valid levels are 0 through 9");
}

// One run: its streams, record and context. A FatalError passes on (after
// an exception of the sink, which comes first).
template <class Body>
RunResult run_with(const Options& options, Body&& body, const ProgressDisplay* display = nullptr) {
    RunRecord record(options.progress);
    SinkMessages messages(options.messages);
    const Console console{messages.reports(), messages.warnings(), nullptr, &record, display};
    try {
        RunContext run;
        run.state.compression_level = options.level;
        // A bounded run stays on one thread: the pipeline's own buffers
        // (a second history, the ring) come on top of the level's figure.
        if (options.memory_limit == 0) {
            const CompressionThreads threads = compression_threads(options.threads, options.level);
            run.threads = threads.count;
            run.threads_only_where_they_pay = threads.only_where_they_pay;
        }
        run.memory_limit = options.memory_limit;
        body(run, console);
    } catch (const FatalError&) {
        messages.rethrow();
        throw;
    }
    messages.rethrow();
    return record.take_result();
}

// The public calls: a FatalError becomes the documented vorlix::Error, and
// so do a cancel and a missing named file, with their codes.
template <class Call>
auto with_public_errors(Call&& call) {
    try {
        return call();
    } catch (const FatalError& error) {
        throw public_error(error);
    } catch (const RunCancelled&) {
        throw Error(Result::CANCELLED, "cancelled by the progress callback");
    } catch (const FileNotFound&) {
        throw Error(Result::NOT_FOUND, "no such file in the archive");
    } catch (const std::bad_alloc&) {
        throw Error(Result::OUT_OF_MEMORY, "Out of memory");
    }
}

// A compression whose level needs more than the caller allows is refused
// before the run takes anything.
void check_compression_memory(const Options& options, const std::string& archive) {
    with_public_errors([&] {
        check_memory_limit(options.memory_limit, options.level, archive.c_str(),
                           archive.empty() ? "" : printable_name(archive).c_str());
        return 0;
    });
}

// Why extract_buffers did not return a file whose outcome is `outcome`.
const char* reason_not_returned(const FileResult& file) {
    switch (file.outcome) {
        case FileOutcome::IDENTICAL: return "name met again: equal to the file returned under it";
        case FileOutcome::DIFFERS: return "name met again: differs from the file returned under it";
        default:
            return is_unsafe_name(file.name.c_str()) ? "unsafe name (empty, absolute or with a .. component)"
                                                     : "could not be kept in memory";
    }
}

// The archive source of a streaming call as a byte source. The callbacks
// are the caller's: what they throw counts as a failure.
struct CallbackArchive {
    const ArchiveSource* source;

    static std::int64_t read(void* context, std::uint8_t* buffer, std::size_t capacity) {
        const ArchiveSource& a = *static_cast<CallbackArchive*>(context)->source;
        std::int64_t got = -1;
        try {
            got = a.read(buffer, capacity);
        } catch (...) {
            got = -1;
        }
        if (got < 0) {
            errno = EIO;
            return -1;
        }
        return got > static_cast<std::int64_t>(capacity) ? static_cast<std::int64_t>(capacity) : got;
    }
    static bool seek(void* context, std::int64_t offset) {
        const ArchiveSource& a = *static_cast<CallbackArchive*>(context)->source;
        try {
            return a.seek(static_cast<std::uint64_t>(offset));
        } catch (...) {
            return false;
        }
    }
    static std::int64_t size(void* context) {
        const ArchiveSource& a = *static_cast<CallbackArchive*>(context)->source;
        try {
            return a.size ? a.size() : -1;
        } catch (...) {
            return -1;
        }
    }
};

ByteSource source_of(const ArchiveSource& archive, CallbackArchive& adapter) {
    if (!archive.read) return ByteSource(archive.bytes);
    adapter.source = &archive;
    SourceBackend backend{&adapter, &CallbackArchive::read, nullptr, nullptr};
    if (archive.seek && archive.size) {
        backend.seek = &CallbackArchive::seek;
        backend.size = &CallbackArchive::size;
    }
    return ByteSource(backend);
}

// A source that cannot seek has its trailer behind its data: it can only
// be read as the bare format, and the caller must say so.
void check_readable(const ArchiveSource& archive, const Options& options) {
    if (archive.read && !(archive.seek && archive.size) && !options.bare)
        throw Error(Result::BAD_ARGUMENT,
                    "an archive source that cannot seek is read as the bare format only: set Options::bare");
}

bool write_to_callback(void* context, const std::uint8_t* bytes, std::size_t count) {
    const WriteFunction& write = *static_cast<const WriteFunction*>(context);
    bool ok = false;
    try {
        ok = write(bytes, count);
    } catch (...) {
        ok = false;
    }
    if (!ok) errno = EIO;
    return ok;
}

}  // namespace

const char* version() { return VORLIX_VERSION_STRING; }

std::uint64_t memory_for_level(int level) {
    check_level(level);
    return kLevelMemory[static_cast<size_t>(level)];
}

namespace library {

RunResult compress(const std::string& archive_path, const std::vector<std::string>& inputs, const Options& options,
                   bool first_names_archive, const ProgressDisplay* display) {
    std::vector<const char*> names;
    names.reserve(inputs.size());
    for (const std::string& input : inputs) names.push_back(input.c_str());
    return run_with(
        options,
        [&](RunContext& run, const Console& console) {
            run_compression(run, console, archive_path.c_str(), names.data(), static_cast<int>(names.size()),
                            first_names_archive, options.bare);
        },
        display);
}

RunResult extract(const std::string& archive_path, const char* target, const Options& options,
                  const ProgressDisplay* display) {
    return run_with(
        options,
        [&](RunContext& run, const Console& console) {
            run_extraction(run, console, archive_path.c_str(), target, options.bare);
        },
        display);
}

RunResult test(const std::string& archive_path, const Options& options, const ProgressDisplay* display) {
    return run_with(
        options,
        [&](RunContext& run, const Console& console) { run_test(run, console, archive_path.c_str(), options.bare); },
        display);
}

RunResult list(const std::string& archive_path, const Options& options) {
    return run_with(options,
                    [&](RunContext& run, const Console& console) { run_listing(run, console, archive_path.c_str()); });
}

}  // namespace library

RunResult compress_files(const std::string& archive_path, const std::vector<std::string>& inputs,
                         const Options& options) {
    check_level(options.level);
    check_compression_memory(options, archive_path);
    return with_public_errors([&] { return library::compress(archive_path, inputs, options, false); });
}

RunResult extract_archive(const std::string& archive_path, const std::string& target_directory,
                          const Options& options) {
    const char* target = target_directory.empty() ? nullptr : target_directory.c_str();
    return with_public_errors([&] { return library::extract(archive_path, target, options); });
}

RunResult test_archive(const std::string& archive_path, const Options& options) {
    return with_public_errors([&] { return library::test(archive_path, options); });
}

RunResult list_archive(const std::string& archive_path, const Options& options) {
    return with_public_errors([&] { return library::list(archive_path, options); });
}

std::vector<std::uint8_t> compress_buffers(const std::vector<NamedBuffer>& files, int level, bool bare) {
    Options options;
    options.level = level;
    options.bare = bare;
    return compress_buffers(files, options);
}

std::vector<std::uint8_t> compress_buffers(const std::vector<NamedBuffer>& files, const Options& options) {
    check_level(options.level);
    check_compression_memory(options, "");
    std::vector<std::uint8_t> archive;
    const auto body = [&](RunContext& run, const Console& console) {
        run_compression(run, console, MemoryInputs(files), vector_sink(archive), options.bare);
    };
    with_public_errors([&] { return run_with(options, body); });
    return archive;
}

BufferExtraction extract_buffers(std::span<const std::uint8_t> archive, const Options& options) {
    BufferExtraction extraction;
    const auto body = [&](RunContext& run, const Console& console) {
        ByteSource source(archive);
        MemoryOutputs outputs;
        // Damaged bytes are not handed out as a file: the run fails.
        if (run_extraction(run, console, source, outputs, options.bare) == kRunDamaged)
            raise_fatal(Result::DAMAGED, MessageStream::ERR, "(memory): damaged, checksum differs\n", kMemoryArchive);
        extraction.files = outputs.take();
    };
    RunResult result = with_public_errors([&] { return run_with(options, body); });
    // Every file of the header is in the record, in order: those that are
    // not among the returned ones are reported with their reason.
    for (FileResult& file : result.files) {
        if (file.outcome == FileOutcome::EXTRACTED) continue;
        file.reason = reason_not_returned(file);
        extraction.not_returned.push_back(std::move(file));
    }
    return extraction;
}

std::vector<NamedBuffer> extract_buffers(std::span<const std::uint8_t> archive) {
    return extract_buffers(archive, Options{}).files;
}

RunResult test_buffers(std::span<const std::uint8_t> archive, const Options& options) {
    const auto body = [&](RunContext& run, const Console& console) {
        ByteSource source(archive);
        run_test(run, console, source, options.bare);
    };
    return with_public_errors([&] { return run_with(options, body); });
}

RunResult compress_stream(const std::vector<StreamEntry>& entries, const WriteFunction& archive,
                          const Options& options) {
    check_level(options.level);
    if (!archive) throw Error(Result::BAD_ARGUMENT, "no archive writer");
    check_compression_memory(options, "");
    const auto body = [&](RunContext& run, const Console& console) {
        run_compression(run, console, MemoryInputs(entries),
                        SinkBackend{const_cast<WriteFunction*>(&archive), &write_to_callback}, options.bare);
    };
    return with_public_errors([&] { return run_with(options, body); });
}

RunResult extract_stream(const ArchiveSource& archive, const FileSink& files, const Options& options) {
    check_readable(archive, options);
    const auto body = [&](RunContext& run, const Console& console) {
        CallbackArchive adapter{};
        ByteSource source = source_of(archive, adapter);
        MemoryOutputs outputs(&files);
        run_extraction(run, console, source, outputs, options.bare);
    };
    return with_public_errors([&] { return run_with(options, body); });
}

RunResult extract_file(const ArchiveSource& archive, const std::string& name, const FileSink& file,
                       const Options& options) {
    check_readable(archive, options);
    const auto body = [&](RunContext& run, const Console& console) {
        CallbackArchive adapter{};
        ByteSource source = source_of(archive, adapter);
        MemoryOutputs outputs(&file);
        run_extraction(run, console, source, outputs, options.bare, name.c_str());
    };
    return with_public_errors([&] { return run_with(options, body); });
}

RunResult list_stream(const ArchiveSource& archive, const Options& options) {
    const auto body = [&](RunContext& run, const Console& console) {
        CallbackArchive adapter{};
        ByteSource source = source_of(archive, adapter);
        run_listing(run, console, source, "(memory)");
    };
    return with_public_errors([&] { return run_with(options, body); });
}

}  // namespace vorlix
