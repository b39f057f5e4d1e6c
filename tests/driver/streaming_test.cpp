// SPDX-License-Identifier: MIT
// The library's streaming calls: compression from entries read through
// callbacks into a writer, extraction to a sink per file, one file of many,
// the listing, and a progress callback that stops a run. Archives are held
// against compress_buffers and the command line's own, byte for byte; a file
// larger than the memory the run may take goes through in a child whose
// address space is limited.
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/vorlix_runner.hpp"
#include "vorlix/vorlix.hpp"

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using testing::letters;
using testing::read_file;
using testing::run_vorlix;
using testing::TempDir;
using testing::write_file;

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// A reader over `bytes` that hands out at most `piece` bytes a call.
ReadFunction reader_of(const Bytes& bytes, size_t piece = 1000) {
    auto at = std::make_shared<size_t>(0);
    return [&bytes, at, piece](std::uint8_t* buffer, std::size_t capacity) -> std::int64_t {
        size_t n = std::min({bytes.size() - *at, capacity, piece});
        if (n > 0) std::memcpy(buffer, bytes.data() + *at, n);
        *at += n;
        return static_cast<std::int64_t>(n);
    };
}

// An archive source over `bytes` through callbacks, seekable or not; counts
// the bytes it hands out.
struct CallbackSource {
    const Bytes* bytes;
    size_t at = 0;
    size_t handed_out = 0;

    ArchiveSource source(bool seekable) {
        ArchiveSource s;
        s.read = [this](std::uint8_t* buffer, std::size_t capacity) -> std::int64_t {
            const size_t n = std::min(bytes->size() - at, capacity);
            if (n > 0) std::memcpy(buffer, bytes->data() + at, n);
            at += n;
            handed_out += n;
            return static_cast<std::int64_t>(n);
        };
        if (seekable) {
            s.seek = [this](std::uint64_t offset) {
                if (offset > bytes->size()) return false;
                at = static_cast<size_t>(offset);
                return true;
            };
            s.size = [this]() { return static_cast<std::int64_t>(bytes->size()); };
        }
        return s;
    }
};

// The files a sink was handed, and how each ended.
struct Collected {
    std::vector<NamedBuffer> files;
    std::vector<bool> complete;
    int refuse_from = -1;  // begin() refuses this file and the later ones

    FileSink sink() {
        FileSink s;
        s.begin = [this](const std::string& name, std::uint64_t) {
            if (refuse_from >= 0 && static_cast<int>(files.size()) >= refuse_from) return false;
            files.push_back({name, {}});
            return true;
        };
        s.bytes = [this](const std::uint8_t* b, std::size_t n) {
            files.back().bytes.insert(files.back().bytes.end(), b, b + n);
            return true;
        };
        s.end = [this](bool whole) {
            complete.push_back(whole);
            return true;
        };
        return s;
    }
};

std::vector<NamedBuffer> three_files() {
    return {{"docs/a.txt", bytes_of(letters(20000, 1))},
            {"empty", {}},
            {"b.bin", bytes_of(std::string(3000, '\0') + letters(5000, 2))}};
}

Bytes streamed(const std::vector<NamedBuffer>& files, const Options& options, size_t piece = 1000,
               RunResult* result = nullptr) {
    std::vector<StreamEntry> entries;
    for (const NamedBuffer& f : files) entries.push_back({f.name, f.bytes.size(), reader_of(f.bytes, piece)});
    Bytes archive;
    const RunResult r = compress_stream(entries, [&](const std::uint8_t* b, std::size_t n) {
        archive.insert(archive.end(), b, b + n);
        return true;
    }, options);
    if (result) *result = r;
    return archive;
}

// The archive made from callbacks is compress_buffers' archive, whatever
// the pieces the readers hand out, at every form and at levels that do and
// do not model.
TEST(CompressStream, GivesTheBuffersArchiveByteForByte) {
    struct Case {
        int level;
        bool bare;
        size_t piece;
    } cases[] = {{0, false, 1}, {1, false, 1000}, {1, true, 7}, {3, false, 1 << 20}};
    const std::vector<NamedBuffer> files = three_files();
    for (const Case& c : cases) {
        Options options;
        options.level = c.level;
        options.bare = c.bare;
        RunResult r;
        EXPECT_EQ(streamed(files, options, c.piece, &r), compress_buffers(files, c.level, c.bare))
            << "level " << c.level << " bare " << c.bare << " piece " << c.piece;
        ASSERT_EQ(r.files.size(), files.size());
        for (const FileResult& f : r.files) EXPECT_EQ(f.outcome, FileOutcome::ARCHIVED) << f.name;
    }
}

// A reader that gives fewer or more bytes than its entry says is a file
// that shrank or grew: the entry's size is stored (missing bytes as 255),
// the outcome says CHANGED, the archive stays valid, and the other files
// come through untouched.
TEST(CompressStream, AReaderThatGivesFewerOrMoreBytesIsAChangedFileInAValidArchive) {
    struct Case {
        const char* what;
        size_t given;
        std::uint64_t claimed;
        bool fails;  // the reader fails after what it gave
    } cases[] = {{"shrank", 600, 1000, false}, {"grew", 1500, 1000, false}, {"failed", 400, 1000, true},
                 {"nothing", 0, 800, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes data = bytes_of(letters(c.given, 9));
        const Bytes after = bytes_of("the next file");
        std::vector<StreamEntry> entries = {{"changing", c.claimed, reader_of(data)},
                                            {"next", after.size(), reader_of(after)}};
        if (c.fails) {
            auto inner = entries[0].read;
            entries[0].read = [inner](std::uint8_t* b, std::size_t n) -> std::int64_t {
                const std::int64_t got = inner(b, n);
                return got == 0 ? -1 : got;
            };
        }
        Bytes archive;
        Options options;
        options.level = 2;
        const RunResult r = compress_stream(entries, [&](const std::uint8_t* b, std::size_t n) {
            archive.insert(archive.end(), b, b + n);
            return true;
        }, options);
        ASSERT_EQ(r.files.size(), 2u);
        EXPECT_EQ(r.files[0].outcome, FileOutcome::CHANGED);
        EXPECT_EQ(r.files[1].outcome, FileOutcome::ARCHIVED);
        EXPECT_EQ(r.exit_status, 1);

        Bytes expected(data.begin(), data.begin() + std::min<size_t>(data.size(), c.claimed));
        expected.resize(c.claimed, 255);
        const std::vector<NamedBuffer> back = extract_buffers(archive);
        ASSERT_EQ(back.size(), 2u);
        EXPECT_EQ(back[0].bytes, expected);
        EXPECT_EQ(back[1].bytes, after);
        EXPECT_EQ(test_buffers(archive).exit_status, 0);
    }
}

TEST(CompressStream, AWriterThatFailsOrARefusedNameEndsTheRun) {
    const Bytes data = bytes_of(letters(5000, 3));
    std::vector<StreamEntry> entries = {{"f", data.size(), reader_of(data)}};
    size_t calls = 0;
    try {
        compress_stream(entries, [&](const std::uint8_t*, std::size_t) { return ++calls < 2; }, Options{});
        ADD_FAILURE() << "a failing writer passed";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Result::IO_ERROR);
    }
    std::vector<StreamEntry> unsafe = {{"../up", data.size(), reader_of(data)}};
    bool read = false;
    unsafe[0].read = [&](std::uint8_t*, std::size_t) -> std::int64_t {
        read = true;
        return 0;
    };
    EXPECT_THROW(compress_stream(unsafe, [](const std::uint8_t*, std::size_t) { return true; }, Options{}), Error);
    EXPECT_FALSE(read) << "a refused name is refused before anything is read";
}

// Extraction to a sink from every kind of source hands over every file,
// each once, each ended complete, with the outcomes of an extraction.
TEST(ExtractStream, HandsEveryFileToTheSinkFromMemoryAndCallbacks) {
    const std::vector<NamedBuffer> files = three_files();
    for (const bool bare : {false, true}) {
        const Bytes archive = compress_buffers(files, 2, bare);
        struct Case {
            const char* what;
            int kind;  // 0 memory, 1 seekable callbacks, 2 callbacks without seeking
        } cases[] = {{"memory", 0}, {"seekable", 1}, {"not seekable", 2}};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (bare ? ", bare" : ""));
            CallbackSource callbacks{&archive};
            ArchiveSource source;
            if (c.kind == 0) source.bytes = archive;
            else source = callbacks.source(c.kind == 1);
            Options options;
            options.bare = bare || c.kind == 2;
            Collected got;
            const RunResult r = extract_stream(source, got.sink(), options);
            EXPECT_EQ(r.exit_status, 0);
            EXPECT_EQ(r.level, 2);
            EXPECT_EQ(r.has_checksums, !bare && c.kind != 2);
            ASSERT_EQ(got.files.size(), files.size());
            for (size_t k = 0; k < files.size(); ++k) {
                EXPECT_EQ(got.files[k].name, files[k].name);
                EXPECT_EQ(got.files[k].bytes, files[k].bytes) << files[k].name;
                EXPECT_TRUE(got.complete[k]);
                EXPECT_EQ(r.files[k].outcome, FileOutcome::EXTRACTED);
            }
        }
    }
}

TEST(ExtractStream, ASourceThatCannotSeekNeedsTheBareForm) {
    const Bytes archive = compress_buffers(three_files(), 1);
    CallbackSource callbacks{&archive};
    Collected got;
    try {
        extract_stream(callbacks.source(false), got.sink(), Options{});
        ADD_FAILURE() << "read without its trailer unasked";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Result::BAD_ARGUMENT);
    }
    EXPECT_TRUE(got.files.empty());
}

// A damaged file is handed over and then ended incomplete; a file the sink
// refuses is decoded past and reported, and the files after it still come.
TEST(ExtractStream, DamagedAndRefusedFilesAreReportedNotDropped) {
    const std::vector<NamedBuffer> files = three_files();
    Bytes stored = compress_buffers(files, 0);
    // Level 0 stores the bytes as they are: one letter of the first file
    // changed leaves the data in step, only its checksum differs.
    const std::string header = "vorlix -0\r\n20000\tdocs/a.txt\r\n0\tempty\r\n8000\tb.bin\r\n\x1a";
    ASSERT_EQ(std::string(stored.begin(), stored.begin() + header.size()), header);
    stored[header.size() + 5 + 100] ^= 1;

    Options options;
    options.bare = true;  // the trailer's data checksum differs too: read it as bare to reach the files
    Collected got;
    RunResult r = extract_stream(ArchiveSource{stored, {}, {}, {}}, got.sink(), Options{});
    ASSERT_EQ(r.files.size(), 3u);
    EXPECT_EQ(r.files[0].outcome, FileOutcome::DAMAGED);
    EXPECT_EQ(r.exit_status, 2);
    ASSERT_EQ(got.complete.size(), 3u);
    EXPECT_FALSE(got.complete[0]);
    EXPECT_TRUE(got.complete[2]);
    EXPECT_EQ(got.files[2].bytes, files[2].bytes);

    Collected refusing;
    refusing.refuse_from = 1;
    r = extract_stream(ArchiveSource{compress_buffers(files, 1), {}, {}, {}}, refusing.sink(), Options{});
    ASSERT_EQ(r.files.size(), 3u);
    EXPECT_EQ(r.files[0].outcome, FileOutcome::EXTRACTED);
    EXPECT_EQ(r.files[1].outcome, FileOutcome::NOT_EXTRACTED);
    EXPECT_EQ(r.files[2].outcome, FileOutcome::NOT_EXTRACTED);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(refusing.files.size(), 1u);
}

// One file of many: only it is handed over, the archive is read no further
// than it needs, and a name that is not there is NOT_FOUND before anything
// is decoded.
TEST(ExtractFile, DecodesUpToTheFileAndStopsAfterIt) {
    const Bytes big = bytes_of(letters(200000, 4));
    const std::vector<NamedBuffer> files = {{"first", bytes_of("the first file")},
                                            {"second", bytes_of(letters(3000, 5))},
                                            {"big", big}};
    const Bytes archive = compress_buffers(files, 1);
    for (const char* name : {"first", "second", "big"}) {
        SCOPED_TRACE(name);
        CallbackSource callbacks{&archive};
        Collected got;
        const RunResult r = extract_file(callbacks.source(true), name, got.sink(), Options{});
        ASSERT_EQ(got.files.size(), 1u);
        EXPECT_EQ(got.files[0].name, name);
        const NamedBuffer& want = *std::find_if(files.begin(), files.end(), [&](const NamedBuffer& f) { return f.name == name; });
        EXPECT_EQ(got.files[0].bytes, want.bytes);
        ASSERT_EQ(r.files.size(), 1u);
        EXPECT_EQ(r.files[0].outcome, FileOutcome::EXTRACTED);
        EXPECT_EQ(r.exit_status, 0);
    }
    // Read as bare from a source that cannot seek, the data is read only as
    // far as the file: the big file's bytes, most of the archive, are not
    // read for the files before it (beyond the source's one block).
    const Bytes stored = compress_buffers(files, 0);
    for (size_t k = 0; k < 2; ++k) {
        const char* name = files[k].name.c_str();
        CallbackSource callbacks{&stored};
        Collected got;
        Options bare;
        bare.bare = true;
        extract_file(callbacks.source(false), name, got.sink(), bare);
        ASSERT_EQ(got.files.size(), 1u);
        EXPECT_EQ(got.files[0].bytes, files[k].bytes) << name;
        EXPECT_LE(callbacks.handed_out, size_t{1} << 16) << name;
        EXPECT_GT(stored.size(), 3 * (size_t{1} << 16));
    }
    CallbackSource callbacks{&archive};
    Collected got;
    try {
        extract_file(callbacks.source(true), "missing", got.sink(), Options{});
        ADD_FAILURE() << "a missing name was extracted";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Result::NOT_FOUND);
    }
    EXPECT_TRUE(got.files.empty());
}

// The listing reads the header (and, from a source that can seek, the
// trailer) and decodes nothing: a listing of a cut archive still works.
TEST(ListStream, GivesTheHeaderAndWhatTheTrailerKeeps) {
    std::vector<NamedBuffer> files = three_files();
    files.push_back({"large", bytes_of(letters(300000, 8))});
    const Bytes archive = compress_buffers(files, 0);
    RunResult r = list_stream(ArchiveSource{archive, {}, {}, {}});
    EXPECT_EQ(r.level, 0);
    EXPECT_TRUE(r.has_checksums);
    EXPECT_EQ(r.archive_bytes, archive.size());
    ASSERT_EQ(r.files.size(), files.size());
    for (size_t k = 0; k < files.size(); ++k) {
        EXPECT_EQ(r.files[k].name, files[k].name);
        EXPECT_EQ(r.files[k].size, static_cast<std::int64_t>(files[k].bytes.size()));
    }
    CallbackSource callbacks{&archive};
    r = list_stream(callbacks.source(false));
    EXPECT_EQ(r.level, 0);
    EXPECT_FALSE(r.has_checksums);
    EXPECT_EQ(r.files.size(), files.size());
    EXPECT_LT(callbacks.handed_out, archive.size()) << "a listing decodes nothing";

    const Bytes cut(archive.begin(), archive.begin() + 80);
    r = list_stream(ArchiveSource{cut, {}, {}, {}});
    EXPECT_EQ(r.files.size(), files.size());
    EXPECT_THROW(list_stream(ArchiveSource{bytes_of("not an archive at all"), {}, {}, {}}), Error);
}

// A progress callback that says stop ends every kind of call with
// CANCELLED; a call that writes files leaves no archive, no temporary file
// and no partial file behind, and a sink hears that its file is not whole.
TEST(Cancel, StoppingFromTheProgressCallbackLeavesNothingPartial) {
    const std::vector<NamedBuffer> files = {{"one", bytes_of(letters(100000, 6))}, {"two", bytes_of(letters(100000, 7))}};
    int calls = 0;
    Options stopping;
    stopping.level = 1;
    stopping.progress = [&](std::uint64_t, std::uint64_t) {
        return ++calls >= 2 ? Progress::STOP : Progress::CONTINUE;
    };
    const auto expect_cancelled = [&](const char* what, auto&& call) {
        calls = 0;
        try {
            call();
            ADD_FAILURE() << what << ": not cancelled";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), Result::CANCELLED) << what << ": " << e.what();
        }
    };

    TempDir dir;
    for (const NamedBuffer& f : files) write_file(dir / f.name, std::string(f.bytes.begin(), f.bytes.end()));
    expect_cancelled("compress_files", [&] {
        compress_files((dir / "arch.vorlix").string(), {(dir / "one").string(), (dir / "two").string()}, stopping);
    });
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"one", "two"})) << "no archive and no temporary archive";

    const Bytes archive = compress_buffers(files, 1);
    write_file(dir / "whole.vorlix", std::string(archive.begin(), archive.end()));
    expect_cancelled("extract_archive", [&] { extract_archive((dir / "whole.vorlix").string(), (dir / "out").string(), stopping); });
    // Stopped inside the first file: nothing under the target at all.
    if (fs::exists(dir / "out")) {
        EXPECT_TRUE(fs::is_empty(dir / "out"));
    }

    Collected got;
    expect_cancelled("extract_stream", [&] { extract_stream(ArchiveSource{archive, {}, {}, {}}, got.sink(), stopping); });
    ASSERT_EQ(got.complete.size(), 1u);
    EXPECT_FALSE(got.complete[0]);

    expect_cancelled("compress_stream", [&] { streamed(files, stopping); });
    expect_cancelled("compress_buffers", [&] { compress_buffers(files, stopping); });
    expect_cancelled("test_buffers", [&] { test_buffers(archive, stopping); });

    // A callback that never stops lets every call finish.
    Options going = stopping;
    going.progress = [](std::uint64_t, std::uint64_t) { return Progress::CONTINUE; };
    EXPECT_EQ(streamed(files, going), archive);
    EXPECT_EQ(compress_buffers(files, going), archive);
}

// compress_buffers with a run's options: the archive of the level and form
// the options give (the same as the level-and-form call's), the messages,
// progress counting up to the total, and the memory limit checked before
// the run.
TEST(CompressBuffers, TakesTheOptionsOfARun) {
    const std::vector<NamedBuffer> files = {{"one", bytes_of(letters(50000, 6))}, {"none", {}}, {"two", bytes_of("22")}};
    for (const auto& [level, bare] : std::vector<std::pair<int, bool>>{{0, false}, {2, true}, {4, false}}) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
        std::string messages;
        Options options;
        options.level = level;
        options.bare = bare;
        options.progress = [&](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); };
        options.messages = [&](MessageKind, std::string_view text) { messages += text; };
        EXPECT_EQ(compress_buffers(files, options), compress_buffers(files, level, bare)) << "level " << level;
        ASSERT_FALSE(calls.empty()) << "level " << level;
        for (size_t k = 1; k < calls.size(); ++k) {
            EXPECT_LE(calls[k - 1].first, calls[k].first) << "level " << level;
            EXPECT_EQ(calls[k].second, 50002u);
        }
        EXPECT_EQ(calls.back().first, 50002u);
        EXPECT_NE(messages.find("one"), std::string::npos) << messages;
    }
    Options options;
    options.level = 3;
    options.memory_limit = memory_for_level(3) - 1;
    int calls = 0;
    options.progress = [&](std::uint64_t, std::uint64_t) { ++calls; };
    try {
        compress_buffers(files, options);
        ADD_FAILURE() << "compressed";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Result::MEMORY_LIMIT) << e.what();
    }
    EXPECT_EQ(calls, 0);
    options.memory_limit = memory_for_level(3);
    EXPECT_EQ(compress_buffers(files, options), compress_buffers(files, 3));
    options.level = 10;
    EXPECT_THROW(compress_buffers(files, options), Error);
}

// Compiled only where the address-space limit means what it says: not
// under AddressSanitizer, which reserves terabytes of it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimitWorks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSpaceLimitWorks = false;
#else
constexpr bool kAddressSpaceLimitWorks = true;
#endif
#else
constexpr bool kAddressSpaceLimitWorks = true;
#endif

// The bytes of the large file, made on the fly: text-like runs and binary.
[[maybe_unused]] std::uint8_t large_byte(std::uint64_t i) {
    const std::uint64_t x = (i >> 12) * 0x9E3779B97F4A7C15ull;
    return (x >> 60) < 8 ? static_cast<std::uint8_t>('a' + (i * 7 + (x >> 40)) % 26)
                         : static_cast<std::uint8_t>((i * 2654435761u) >> 11);
}

// A file larger than the memory the run may have is compressed from a
// callback into a file and extracted from that file to a sink that checks
// every byte, in a child limited to its address space now plus 40 MiB; the
// archive is the command line's archive of the same file.
TEST(Streaming, AFileLargerThanTheMemoryLimitGoesThroughCallbacks) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs fork and an address-space limit, which Windows lacks";
#else
    if (testing::runs_under_emulator()) GTEST_SKIP() << "the emulator hides the address space from its limit";
    constexpr std::uint64_t kSize = 64ull << 20;
    constexpr std::uint64_t kHeadroom = 40ull << 20;
    TempDir dir;
    const fs::path streamed_path = dir / "streamed.vorlix";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (kAddressSpaceLimitWorks) {
            std::ifstream statm("/proc/self/statm");
            std::uint64_t pages = 0;
            statm >> pages;
            const rlim_t limit = static_cast<rlim_t>(pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + kHeadroom);
            const rlimit r{limit, limit};
            if (setrlimit(RLIMIT_AS, &r) != 0) _exit(10);
        }
        int status = 0;
        try {
            std::FILE* out = std::fopen(streamed_path.c_str(), "wb");
            if (!out) _exit(11);
            std::uint64_t at = 0;
            std::vector<StreamEntry> entries = {{"large", kSize, [&](std::uint8_t* b, std::size_t n) -> std::int64_t {
                                                     size_t k = 0;
                                                     for (; k < n && at < kSize; ++k) b[k] = large_byte(at++);
                                                     return static_cast<std::int64_t>(k);
                                                 }}};
            Options options;
            options.level = 0;
            options.bare = true;
            const RunResult c = compress_stream(entries, [&](const std::uint8_t* b, std::size_t n) {
                return std::fwrite(b, 1, n, out) == n;
            }, options);
            if (std::fclose(out) != 0) _exit(12);
            if (c.files.size() != 1 || c.files[0].outcome != FileOutcome::ARCHIVED) _exit(13);

            std::FILE* in = std::fopen(streamed_path.c_str(), "rb");
            if (!in) _exit(14);
            ArchiveSource source;
            source.read = [&](std::uint8_t* b, std::size_t n) { return static_cast<std::int64_t>(std::fread(b, 1, n, in)); };
            std::uint64_t checked = 0;
            bool same = true;
            FileSink sink;
            sink.bytes = [&](const std::uint8_t* b, std::size_t n) {
                for (size_t k = 0; k < n; ++k) same = same && b[k] == large_byte(checked++);
                return true;
            };
            const RunResult x = extract_stream(source, sink, options);
            std::fclose(in);
            if (!same || checked != kSize) _exit(15);
            if (x.files.size() != 1 || x.files[0].outcome != FileOutcome::EXTRACTED || x.exit_status != 0) _exit(16);
        } catch (const std::bad_alloc&) {
            status = 20;
        } catch (...) {
            status = 21;
        }
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "10-16: a step of the child failed; 20: out of memory under the limit";

    {
        std::ofstream file(dir / "large", std::ios::binary);
        std::vector<char> block(1 << 16);
        for (std::uint64_t i = 0; i < kSize; i += block.size()) {
            for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<char>(large_byte(i + k));
            file.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const testing::RunResult cli = run_vorlix(dir.path(), {"--bare", "-0", "cli", "large"});
    ASSERT_EQ(cli.status, 0) << cli.out << cli.err;
    EXPECT_TRUE(read_file(dir / "cli.vorlix") == read_file(streamed_path)) << "not the command line's archive";
#endif
}

}  // namespace
}  // namespace vorlix
