// SPDX-License-Identifier: MIT
// The C interface (include/vorlix/vorlix.h) over the C++ calls. No C++
// exception crosses it: each is turned into its vorlix_result (the code a
// vorlix::Error carries) and a text kept per thread for vorlix_last_error(). Buffers handed out are taken from malloc, so that
// the free functions are the only thing a binding needs to call back.
#include "vorlix/vorlix.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/printable_name.hpp"
#include "vorlix/vorlix.hpp"

namespace {

// The reason for the calling thread's last failure; each thread has its own.
thread_local std::string last_error;

// Copies the text, so a reason taken from an exception's what() stays readable after the exception
// is gone. Argument checks outside guarded() call it directly and return its result.
int fail(vorlix_result code, const char* reason) {
    last_error = reason;
    return code;
}

// Runs `call`, returning VORLIX_OK, or the failure's code with its reason kept.
template <class Call>
int guarded(Call&& call) {
    // The two allocation handlers must come before std::exception, which both of their types
    // derive from. Placed after it, they would never run, and running out of memory would be
    // reported as VORLIX_IO_ERROR.
    try {
        call();
        // Only a call that ran to its end clears the text, so a failure's reason is not left
        // behind for a later success.
        last_error.clear();
        return VORLIX_OK;
    } catch (const vorlix::Error& e) {
        return fail(static_cast<vorlix_result>(e.code()), e.what());
    } catch (const std::bad_alloc&) {
        return fail(VORLIX_OUT_OF_MEMORY, "Out of memory");
    } catch (const std::length_error&) {
        // A vector asked for more elements than it can ever hold throws length_error rather than
        // bad_alloc, for example when a caller passes an enormous count. Both are reported as
        // memory failures.
        return fail(VORLIX_OUT_OF_MEMORY, "Out of memory");
    } catch (const std::exception& e) {
        return fail(VORLIX_IO_ERROR, e.what());
    } catch (...) {
        return fail(VORLIX_IO_ERROR, "unknown failure");
    }
}


// The size of the options' first form: a caller's struct is at least this
// large. Fields added later go after it, and the calls read them only from
// a caller whose size covers them.
constexpr size_t kFirstOptionsSize = offsetof(vorlix_options, memory_limit) + sizeof(uint64_t);

// A caller's options (null: the defaults). A size below the first form is
// not options at all; a larger one than this library knows is taken only
// when the fields it does not know are all 0, so that a caller that asks
// for something newer is told, not ignored.
vorlix::Options options_of(const vorlix_options* options) {
    vorlix::Options o;
    if (!options) return o;
    // The size is checked before any other field is read, since a struct shorter than the first
    // form may end before those fields.
    if (options->size < kFirstOptionsSize)
        throw vorlix::Error(vorlix::Result::BAD_ARGUMENT, "options not filled by vorlix_options_init");
    const auto* bytes = reinterpret_cast<const unsigned char*>(options);
    // Walks only the bytes past the struct known here. If that struct took 64 bytes and the caller
    // gave 80, bytes 64 to 79 would have to be 0. A size equal to or below the known one skips the
    // loop.
    for (size_t k = sizeof(vorlix_options); k < options->size; ++k)
        if (bytes[k] != 0) throw vorlix::Error(vorlix::Result::BAD_ARGUMENT, "an option this library does not know");
    o.level = options->level;
    o.threads = options->threads;
    o.bare = options->bare != 0;
    o.memory_limit = options->memory_limit;
    if (options->progress) {
        // The function and its user pointer are copied into the lambda, so it does not refer back
        // to the caller's struct. The callback returns 0 to go on, and any other value becomes
        // STOP.
        const vorlix_progress_fn progress = options->progress;
        void* user = options->progress_user;
        o.progress = [progress, user](std::uint64_t done, std::uint64_t total) {
            return progress(user, done, total) == 0 ? vorlix::Progress::CONTINUE : vorlix::Progress::STOP;
        };
    }
    return o;
}

// A buffer of the caller's, read in place as a streamed entry.
struct BufferReader {
    // Borrowed, not owned: the caller's memory must stay valid and unchanged until the compress
    // call returns.
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    // Hands out the next part of the buffer and moves on by its length, returning 0 once all is
    // read. With 10 bytes and a capacity of 4, successive calls return 4, 4, 2 and 0.
    std::int64_t operator()(std::uint8_t* buffer, std::size_t capacity) {
        const size_t n = std::min(capacity, size - at);
        // An empty buffer may have a null data pointer, which memcpy must not be given even for a
        // length of 0.
        if (n > 0) std::memcpy(buffer, data + at, n);
        at += n;
        return static_cast<std::int64_t>(n);
    }
};

// Chooses between two kinds of source: with no read callback the archive is the bytes in memory,
// otherwise it is read through the callbacks and the bytes field is ignored.
vorlix::ArchiveSource source_of(const vorlix_source& archive) {
    vorlix::ArchiveSource source;
    if (!archive.read) {
        // A null pointer gives an empty span whatever size says, so no length is ever paired with
        // a null address.
        source.bytes = std::span<const std::uint8_t>(archive.bytes, archive.bytes ? archive.size : 0);
        return source;
    }
    // The lambdas capture this copy by value, so they hold the callbacks themselves and not a
    // reference to the caller's struct. What the user pointer refers to must still outlive the
    // run.
    const vorlix_source a = archive;
    source.read = [a](std::uint8_t* buffer, std::size_t capacity) { return a.read(a.user, buffer, capacity); };
    // Seeking is offered only when both callbacks are present. With just one of them, the source
    // is given a read function alone.
    if (a.seek && a.length) {
        source.seek = [a](std::uint64_t offset) { return a.seek(a.user, offset) == 0; };
        source.size = [a]() { return a.length(a.user); };
    }
    return source;
}

// A malloc block holding `size` bytes of `bytes` (one byte at least, so that
// null always means failure).
void* copy_out(const void* bytes, size_t size) {
    // The block belongs to whoever receives it and is released with std::free, so nothing here may
    // hand out memory from new in its place.
    void* block = std::malloc(size > 0 ? size : 1);
    if (!block) throw std::bad_alloc();
    if (size > 0) std::memcpy(block, bytes, size);
    return block;
}

}  // namespace

extern "C" {

const char* vorlix_version(void) { return vorlix::version(); }

int vorlix_compress_buffers(const vorlix_buffer* files, size_t count, int level, uint8_t** archive,
                            size_t* archive_size) {
    return vorlix_compress_buffers_form(files, count, level, 0, archive, archive_size);
}

int vorlix_compress_buffers_form(const vorlix_buffer* files, size_t count, int level, int bare, uint8_t** archive,
                                 size_t* archive_size) {
    // Fills a default set of options and changes only level and bare, so the shorter calls take
    // the same path and the same checks as the full one.
    vorlix_options options;
    vorlix_options_init(&options, sizeof options);
    options.level = level;
    options.bare = bare;
    return vorlix_compress_buffers_options(files, count, &options, archive, archive_size);
}

int vorlix_compress_buffers_options(const vorlix_buffer* files, size_t count, const vorlix_options* options,
                                    uint8_t** archive, size_t* archive_size) {
    // A null list is accepted when count is 0. The outputs are reset only after this check, so a
    // call refused here leaves them untouched.
    if (!archive || !archive_size || (count > 0 && !files)) return fail(VORLIX_BAD_ARGUMENT, "null argument");
    *archive = nullptr;
    *archive_size = 0;
    // Every size is checked before anything is read: a run refuses a file
    // of 2 GiB or more anyway.
    for (size_t k = 0; k < count; ++k) {
        if (!files[k].name || (files[k].size > 0 && !files[k].data)) return fail(VORLIX_BAD_ARGUMENT, "null name or data");
        // INT32_MAX is 2147483647, so a file of that size passes and one of 2147483648 bytes,
        // exactly 2 GiB, is refused. The name goes through printable_name before it enters the
        // message.
        if (files[k].size > static_cast<size_t>(INT32_MAX))
            return fail(VORLIX_BAD_ARGUMENT, (std::string(vorlix::printable_name(files[k].name).c_str()) + ": 2 GiB or larger").c_str());
    }
    return guarded([&] {
        // The buffers go in as streamed entries read in place (the archive
        // is the one compress_buffers makes of copies of them), so that a
        // large buffer is not held twice.
        std::vector<vorlix::StreamEntry> entries(count);
        for (size_t k = 0; k < count; ++k) {
            entries[k].name = files[k].name;
            entries[k].size = files[k].size;
            entries[k].read = BufferReader{files[k].data, files[k].size};
        }
        // The archive is gathered here and copied into a malloc block only once the run has
        // succeeded. On any failure the caller's pointer stays null and the size 0.
        std::vector<std::uint8_t> bytes;
        vorlix::compress_stream(
            entries,
            [&bytes](const std::uint8_t* data, std::size_t n) {
                bytes.insert(bytes.end(), data, data + n);
                return true;
            },
            options_of(options));
        *archive = static_cast<uint8_t*>(copy_out(bytes.data(), bytes.size()));
        *archive_size = bytes.size();
    });
}

void vorlix_free_archive(uint8_t* archive) { std::free(archive); }

int vorlix_extract_buffers(const uint8_t* archive, size_t archive_size, vorlix_buffer** files, size_t* count) {
    return vorlix_extract_buffers_reporting(archive, archive_size, 0, files, count, nullptr, nullptr);
}

int vorlix_extract_buffers_reporting(const uint8_t* archive, size_t archive_size, uint64_t memory_limit,
                                     vorlix_buffer** files, size_t* count, vorlix_not_returned** not_returned,
                                     size_t* not_returned_count) {
    vorlix_options options;
    vorlix_options_init(&options, sizeof options);
    options.memory_limit = memory_limit;
    return vorlix_extract_buffers_options(archive, archive_size, &options, files, count, not_returned,
                                          not_returned_count);
}

// The list of files not returned is optional, but its pointer and its count go together: giving
// one without the other is refused. Comparing the two negations tests exactly that.
int vorlix_extract_buffers_options(const uint8_t* archive, size_t archive_size, const vorlix_options* options,
                                   vorlix_buffer** files, size_t* count, vorlix_not_returned** not_returned,
                                   size_t* not_returned_count) {
    if (!files || !count || (archive_size > 0 && !archive) || (!not_returned != !not_returned_count))
        return fail(VORLIX_BAD_ARGUMENT, "null argument");
    *files = nullptr;
    *count = 0;
    if (not_returned) {
        *not_returned = nullptr;
        *not_returned_count = 0;
    }
    return guarded([&] {
        const vorlix::BufferExtraction extraction =
            vorlix::extract_buffers(std::span<const std::uint8_t>(archive, archive_size), options_of(options));
        const std::vector<vorlix::NamedBuffer>& buffers = extraction.files;
        // Zero filling matters for the cleanup: entries not yet reached hold null pointers, which
        // free ignores. At least one element is asked for, so an archive with no files still gives
        // a non-null list.
        auto* out = static_cast<vorlix_buffer*>(std::calloc(buffers.size() > 0 ? buffers.size() : 1, sizeof(vorlix_buffer)));
        if (!out) throw std::bad_alloc();
        size_t made = 0;
        try {
            for (; made < buffers.size(); ++made) {
                const vorlix::NamedBuffer& b = buffers[made];
                // The extra byte takes in the terminating NUL that c_str() guarantees, so the copy
                // is a complete C string.
                out[made].name = static_cast<const char*>(copy_out(b.name.c_str(), b.name.size() + 1));
                out[made].data = static_cast<const uint8_t*>(copy_out(b.bytes.data(), b.bytes.size()));
                out[made].size = b.bytes.size();
            }
        } catch (...) {
            // The entry being filled is included, because its name may be allocated already when
            // copying its data fails. If that happens at entry 2, entries 0 to 2 are released.
            vorlix_free_buffers(out, made + 1);
            throw;
        }
        // Both lists are built in local variables and handed over together at the end, so a
        // failure in the second never leaves the caller with only the first.
        vorlix_not_returned* left = nullptr;
        if (not_returned) {
            const std::vector<vorlix::FileResult>& results = extraction.not_returned;
            left = static_cast<vorlix_not_returned*>(
                std::calloc(results.size() > 0 ? results.size() : 1, sizeof(vorlix_not_returned)));
            if (!left) {
                // Nothing owns the finished file list yet, so each failure from here on has to
                // release it before throwing.
                vorlix_free_buffers(out, buffers.size());
                throw std::bad_alloc();
            }
            size_t listed = 0;
            try {
                for (; listed < results.size(); ++listed) {
                    const vorlix::FileResult& r = results[listed];
                    left[listed].name = static_cast<const char*>(copy_out(r.name.c_str(), r.name.size() + 1));
                    left[listed].size = r.size;
                    // The two repeated-name outcomes are tested first. Among the rest, an unsafe
                    // name is recognised by its reason text starting with "unsafe", so rewording
                    // that text would turn it into VORLIX_NOT_KEPT.
                    left[listed].reason = r.outcome == vorlix::FileOutcome::IDENTICAL ? VORLIX_NAME_MET_AGAIN_EQUAL
                                          : r.outcome == vorlix::FileOutcome::DIFFERS ? VORLIX_NAME_MET_AGAIN_DIFFERS
                                          : r.reason.starts_with("unsafe")            ? VORLIX_NAME_UNSAFE
                                                                                      : VORLIX_NOT_KEPT;
                }
            } catch (...) {
                // As with the files, the entry being filled counts too; its name is still null if
                // the copy failed.
                vorlix_free_not_returned(left, listed + 1);
                vorlix_free_buffers(out, buffers.size());
                throw;
            }
            *not_returned = left;
            *not_returned_count = results.size();
        }
        *files = out;
        *count = buffers.size();
    });
}

// Takes the list together with the count it was returned with, since the list does not record its
// own length. The casts drop const only because free takes a plain pointer.
void vorlix_free_not_returned(vorlix_not_returned* files, size_t count) {
    if (!files) return;
    for (size_t k = 0; k < count; ++k) std::free(const_cast<char*>(files[k].name));
    std::free(files);
}

// A level outside 0 to 9 gives 0 and is not passed on to the library.
uint64_t vorlix_memory_for_level(int level) {
    return level >= 0 && level <= 9 ? vorlix::memory_for_level(level) : 0;
}

// Also used by the extract call to undo a half-built list, so it has to accept entries whose name
// or data is null.
void vorlix_free_buffers(vorlix_buffer* files, size_t count) {
    if (!files) return;
    for (size_t k = 0; k < count; ++k) {
        std::free(const_cast<char*>(files[k].name));
        std::free(const_cast<uint8_t*>(files[k].data));
    }
    std::free(files);
}

int vorlix_test_buffers(const uint8_t* archive, size_t archive_size, int* exit_status, int* has_checksums) {
    return vorlix_test_buffers_options(archive, archive_size, nullptr, exit_status, has_checksums);
}

// The exit status is set to 2 before the run and replaced only when the run returns, so a call
// that throws leaves 2. The checksum flag may be null and is written only on success.
int vorlix_test_buffers_options(const uint8_t* archive, size_t archive_size, const vorlix_options* options,
                                int* exit_status, int* has_checksums) {
    if (!exit_status || (archive_size > 0 && !archive)) return fail(VORLIX_BAD_ARGUMENT, "null argument");
    *exit_status = 2;
    return guarded([&] {
        const vorlix::RunResult r =
            vorlix::test_buffers(std::span<const std::uint8_t>(archive, archive_size), options_of(options));
        *exit_status = r.exit_status;
        if (has_checksums) *has_checksums = r.has_checksums ? 1 : 0;
    });
}

// Points into the calling thread's own string. A later call on that thread that fails or completes
// a guarded run changes the string, so a caller that needs the text longer must copy it.
const char* vorlix_last_error(void) { return last_error.c_str(); }

int vorlix_options_init(vorlix_options* options, size_t size) {
    if (!options || size < kFirstOptionsSize) return fail(VORLIX_BAD_ARGUMENT, "no options, or too small for them");
    // Clears as many bytes as the caller's struct has, including fields unknown here, so that
    // options_of() finds them 0 and accepts the struct unless the caller sets one.
    std::memset(options, 0, size);
    options->size = size;
    options->level = vorlix::kDefaultLevel;
    return VORLIX_OK;
}

int vorlix_compress_stream(const vorlix_entry* entries, size_t count, const vorlix_options* options,
                           vorlix_write_fn write, void* write_user, int* outcomes) {
    // Only the pointers are checked at this stage; the outcomes array may be null when the caller
    // does not want it.
    if (!write || (count > 0 && !entries)) return fail(VORLIX_BAD_ARGUMENT, "null argument");
    for (size_t k = 0; k < count; ++k)
        if (!entries[k].name || !entries[k].read) return fail(VORLIX_BAD_ARGUMENT, "null name or reader");
    return guarded([&] {
        std::vector<vorlix::StreamEntry> list(count);
        for (size_t k = 0; k < count; ++k) {
            const vorlix_entry& e = entries[k];
            list[k].name = e.name;
            list[k].size = e.size;
            // Captures a copy of the entry, since e is a reference that ends with this pass of the
            // loop.
            list[k].read = [e](std::uint8_t* buffer, std::size_t capacity) { return e.read(e.user, buffer, capacity); };
        }
        const vorlix::RunResult r = vorlix::compress_stream(
            list, [&](const std::uint8_t* bytes, std::size_t n) { return write(write_user, bytes, n) == 0; },
            options_of(options));
        // Filled only after the whole run succeeded, so after a failure the array holds whatever
        // the caller put there. The second bound keeps the loop inside the results.
        if (outcomes) {
            // One result per entry, in order: every entry is listed (a
            // refused name fails the whole call).
            for (size_t k = 0; k < count && k < r.files.size(); ++k) outcomes[k] = static_cast<int>(r.files[k].outcome);
        }
    });
}

int vorlix_extract_stream(const vorlix_source* archive, const vorlix_options* options, const vorlix_file_sink* sink,
                          int* exit_status) {
    return vorlix_extract_file(archive, nullptr, options, sink, exit_status);
}

// A null name extracts the whole archive, which is how vorlix_extract_stream() uses it. Of the
// sink's callbacks only bytes is required.
int vorlix_extract_file(const vorlix_source* archive, const char* name, const vorlix_options* options,
                        const vorlix_file_sink* sink, int* exit_status) {
    if (!archive || !sink || !sink->bytes) return fail(VORLIX_BAD_ARGUMENT, "null argument");
    if (exit_status) *exit_status = 2;
    return guarded([&] {
        vorlix::FileSink files;
        const vorlix_file_sink s = *sink;
        files.begin = [s](const std::string& file, std::uint64_t size) {
            // A missing callback counts as agreement. The C side returns 0 to go on while the C++
            // side expects true, hence the comparison with 0.
            return !s.begin || s.begin(s.user, file.c_str(), size) == 0;
        };
        files.bytes = [s](const std::uint8_t* bytes, std::size_t n) { return s.bytes(s.user, bytes, n) == 0; };
        files.end = [s](bool complete) { return !s.end || s.end(s.user, complete ? 1 : 0) == 0; };
        const vorlix::ArchiveSource source = source_of(*archive);
        const vorlix::RunResult r = name ? vorlix::extract_file(source, name, files, options_of(options))
                                         : vorlix::extract_stream(source, files, options_of(options));
        if (exit_status) *exit_status = r.exit_status;
    });
}

// The level and checksum flag are written before the first callback, so the callback can already
// use them. A nonzero return ends the listing early, but the call still returns VORLIX_OK. Each
// name is valid only during its callback.
int vorlix_list_stream(const vorlix_source* archive, const vorlix_options* options, int* level, vorlix_listed_fn each,
                       void* each_user, int* has_checksums) {
    if (!archive) return fail(VORLIX_BAD_ARGUMENT, "null argument");
    return guarded([&] {
        const vorlix::RunResult r = vorlix::list_stream(source_of(*archive), options_of(options));
        if (level) *level = r.level;
        if (has_checksums) *has_checksums = r.has_checksums ? 1 : 0;
        if (each)
            for (const vorlix::FileResult& f : r.files)
                if (each(each_user, f.name.c_str(), static_cast<uint64_t>(f.size)) != 0) break;
    });
}

// Takes a plain int, so a value outside the enumeration is allowed and gives VORLIX_UNKNOWN. The
// strings are literals and must not be freed.
const char* vorlix_result_name(int result) {
    switch (result) {
    case VORLIX_OK: return "VORLIX_OK";
    case VORLIX_NOT_AN_ARCHIVE: return "VORLIX_NOT_AN_ARCHIVE";
    case VORLIX_BAD_HEADER: return "VORLIX_BAD_HEADER";
    case VORLIX_TRUNCATED: return "VORLIX_TRUNCATED";
    case VORLIX_DATA_AFTER_END: return "VORLIX_DATA_AFTER_END";
    case VORLIX_DAMAGED: return "VORLIX_DAMAGED";
    case VORLIX_OUT_OF_MEMORY: return "VORLIX_OUT_OF_MEMORY";
    case VORLIX_MEMORY_LIMIT: return "VORLIX_MEMORY_LIMIT";
    case VORLIX_IO_ERROR: return "VORLIX_IO_ERROR";
    case VORLIX_BAD_ARGUMENT: return "VORLIX_BAD_ARGUMENT";
    case VORLIX_UNSAFE_NAME: return "VORLIX_UNSAFE_NAME";
    case VORLIX_NOTHING_TO_DO: return "VORLIX_NOTHING_TO_DO";
    case VORLIX_CANCELLED: return "VORLIX_CANCELLED";
    case VORLIX_NOT_FOUND: return "VORLIX_NOT_FOUND";
    }
    return "VORLIX_UNKNOWN";
}

}  // extern "C"
