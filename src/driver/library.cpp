// SPDX-License-Identifier: MIT
// The library's calls over the driver. A run's messages reach the caller's
// sink through two stdio streams made with glibc's fopencookie, so the
// driver prints exactly as it does for the command line; the streams are
// unbuffered, so the sink sees every piece at once and in order across the
// two. Nothing outlives a call: the streams, the record and the RunContext
// are objects of the call.
#include "vorlix/vorlix.hpp"

#include <cstring>
#include <exception>

#include "core/fatal_error.hpp"
#include "driver/compression_pipeline.hpp"
#include "driver/command_line.hpp"
#include "driver/compress_run.hpp"
#include "driver/extract_run.hpp"
#include "driver/library.hpp"
#include "platform/files.hpp"

namespace vorlix {

namespace {

// A write-only stream whose every write is one call of the sink. An
// exception from the sink cannot pass through stdio: the first is kept and
// thrown again when the run is over, and the stream's error flag is set, so
// that a compress run sees it before its archive takes its name.
class SinkStream {
public:
#if defined(_WIN32)
    // Windows has no stream over functions: until messages go through the
    // library's own sinks, the run writes them to a temporary file, and the
    // sink receives them when the run is over (all of OUT, then all of ERR).
    SinkStream(const MessageSink& sink, Stream stream) : sink_(&sink), stream_(stream) {
        file_ = platform::temporary_file();
        if (!file_) throw std::bad_alloc();
    }
#else
    SinkStream(const MessageSink& sink, Stream stream) : sink_(&sink), stream_(stream) {
        cookie_io_functions_t functions{};
        functions.write = &SinkStream::write;
        file_ = fopencookie(this, "w", functions);
        if (!file_) throw std::bad_alloc();
        std::setvbuf(file_, nullptr, _IONBF, 0);
    }
#endif
    ~SinkStream() { std::fclose(file_); }
    SinkStream(const SinkStream&) = delete;
    SinkStream& operator=(const SinkStream&) = delete;

    std::FILE* get() const { return file_; }
#if defined(_WIN32)
    void rethrow() {
        deliver();
        if (failure_) std::rethrow_exception(failure_);
    }
#else
    void rethrow() const {
        if (failure_) std::rethrow_exception(failure_);
    }
#endif

private:
#if defined(_WIN32)
    void deliver() {
        if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) return;
        std::string text;
        char block[4096];
        size_t got = 0;
        while ((got = std::fread(block, 1, sizeof block, file_)) > 0) text.append(block, got);
        std::fseek(file_, 0, SEEK_SET);
        if (!text.empty()) write(this, text.data(), text.size());
    }
#endif
    static ssize_t write(void* cookie, const char* bytes, size_t size) {
        auto* self = static_cast<SinkStream*>(cookie);
        if (self->failure_) return -1;
        if (*self->sink_) {
            try {
                (*self->sink_)(self->stream_, std::string_view(bytes, size));
            } catch (...) {
                // The stream's error flag tells the run its caller failed.
                self->failure_ = std::current_exception();
                return -1;
            }
        }
        return static_cast<ssize_t>(size);
    }

    const MessageSink* sink_;
    Stream stream_;
    std::FILE* file_;
    std::exception_ptr failure_;
};

// The printed text without its line ends, for what().
Error public_error(const FatalError& error) {
    std::string message = error.text;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    if (message.empty()) message = "the run ended early";
    return Error(message, error.stream == MessageStream::ERR ? Stream::ERR : Stream::OUT, error.text);
}

void check_level(int level) {
    if (level < 0 || level > 9) throw Error("Valid levels are 0 through 9", Stream::OUT, "Valid levels are 0 through 9\n");
}

// One run: its streams, record and context. A FatalError passes on (after
// an exception of the sink, which comes first).
template <class Body>
RunResult run_with(const Options& options, Body&& body, bool terminal = false) {
    RunRecord record(options.progress);
    SinkStream out(options.messages, Stream::OUT);
    SinkStream err(options.messages, Stream::ERR);
    const Console console{out.get(), err.get(), nullptr, &record, terminal};
    try {
        RunContext run;
        run.state.compression_level = options.level;
        run.threads = compression_threads(options.threads, options.level);
        body(run, console);
    } catch (const FatalError&) {
        out.rethrow();
        err.rethrow();
        throw;
    }
    out.rethrow();
    err.rethrow();
    return record.take_result();
}

// The public calls: a FatalError becomes the documented vorlix::Error.
template <class Call>
auto with_public_errors(Call&& call) {
    try {
        return call();
    } catch (const FatalError& error) {
        throw public_error(error);
    }
}

}  // namespace

const char* version() { return VORLIX_VERSION_STRING; }

namespace library {

RunResult compress(const std::string& archive_path, const std::vector<std::string>& inputs, const Options& options,
                   bool first_names_archive, bool terminal) {
    std::vector<const char*> names;
    names.reserve(inputs.size());
    for (const std::string& input : inputs) names.push_back(input.c_str());
    return run_with(
        options,
        [&](RunContext& run, const Console& console) {
            run_compression(run, console, archive_path.c_str(), names.data(), static_cast<int>(names.size()),
                            first_names_archive, options.bare);
        },
        terminal);
}

RunResult extract(const std::string& archive_path, const char* target, const Options& options, bool terminal) {
    return run_with(
        options,
        [&](RunContext& run, const Console& console) {
            run_extraction(run, console, archive_path.c_str(), target, options.bare);
        },
        terminal);
}

RunResult test(const std::string& archive_path, const Options& options, bool terminal) {
    return run_with(
        options,
        [&](RunContext& run, const Console& console) { run_test(run, console, archive_path.c_str(), options.bare); },
        terminal);
}

RunResult list(const std::string& archive_path, const Options& options) {
    return run_with(options,
                    [&](RunContext& run, const Console& console) { run_listing(run, console, archive_path.c_str()); });
}

}  // namespace library

RunResult compress_files(const std::string& archive_path, const std::vector<std::string>& inputs,
                         const Options& options) {
    check_level(options.level);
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
    check_level(level);
    Options options;
    options.level = level;
    options.bare = bare;
    std::vector<std::uint8_t> archive;
    const auto body = [&](RunContext& run, const Console& console) {
        OpenFile stream(platform::temporary_file());
        if (!stream) raise_system_error("tmpfile", errno);
        run_compression(run, console, MemoryInputs(files), stream.get(), bare);
        const int64_t size = ftello(stream.get());
        archive.resize(static_cast<size_t>(size));
        std::rewind(stream.get());
        if (std::fread(archive.data(), 1, archive.size(), stream.get()) != archive.size())
            raise_system_error("tmpfile", std::ferror(stream.get()) ? errno : EIO);
    };
    with_public_errors([&] { return run_with(options, body); });
    return archive;
}

std::vector<NamedBuffer> extract_buffers(std::span<const std::uint8_t> archive) {
    std::vector<NamedBuffer> files;
    const auto body = [&](RunContext& run, const Console& console) {
        OpenFile stream(memory_read_stream(archive.data(), archive.size()));
        if (!stream) raise_system_error("fmemopen", errno);
        MemoryOutputs outputs;
        // Damaged bytes are not handed out as a file: the run fails.
        if (run_extraction(run, console, std::move(stream), outputs) == kExitFatal)
            raise_fatal_formatted(MessageStream::ERR, "(memory): damaged, checksum differs\n");
        files = outputs.take();
    };
    with_public_errors([&] { return run_with(Options{}, body); });
    return files;
}

RunResult test_buffers(std::span<const std::uint8_t> archive, const Options& options) {
    const auto body = [&](RunContext& run, const Console& console) {
        OpenFile stream(memory_read_stream(archive.data(), archive.size()));
        if (!stream) raise_system_error("fmemopen", errno);
        run_test(run, console, std::move(stream), options.bare);
    };
    return with_public_errors([&] { return run_with(options, body); });
}

}  // namespace vorlix
