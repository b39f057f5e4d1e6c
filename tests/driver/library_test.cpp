// SPDX-License-Identifier: MIT
// The library's public calls: files and directories through compress_files
// and extract_archive with their outcomes, the in-memory calls against the
// bytes the real command writes, the refused names, the errors of damaged
// archives against the command's own texts, the progress callback, and the
// C interface.
#include "vorlix/vorlix.hpp"

#if defined(_WIN32)
#include <windows.h>
// windows.h defines OUT and IN as empty words; the library's enumerators
// of those names must stay names.
#undef OUT
#undef IN
#else
#include <sys/mman.h>
#endif

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/vorlix_runner.hpp"
#include "vorlix/vorlix.h"

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using testing::letters;
using testing::read_file;
using testing::run_vorlix;
using testing::TempDir;
using testing::write_file;

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Everything a run passed to its sink, stream by stream, and its progress calls.
struct Capture {
    std::string out;
    std::string err;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;

    Options options(int level = 1) {
        Options o;
        o.level = level;
        o.messages = [this](MessageKind k, std::string_view text) { (k == MessageKind::REPORT ? out : err) += text; };
        o.progress = [this](std::uint64_t done, std::uint64_t total) { progress.emplace_back(done, total); };
        return o;
    }
};

// The progress calls never go back, all report the same total, and the last is (total, total).
void expect_progress(const Capture& c, std::uint64_t total, size_t at_least) {
    ASSERT_GE(c.progress.size(), at_least);
    std::uint64_t last = 0;
    for (const auto& [done, reported_total] : c.progress) {
        EXPECT_EQ(reported_total, total);
        EXPECT_GE(done, last);
        EXPECT_LE(done, total);
        last = done;
    }
    EXPECT_EQ(c.progress.back().first, total);
}

// A file tree: stored name and contents.
using Tree = std::map<std::string, std::string>;

void write_tree(const fs::path& root, const Tree& tree) {
    for (const auto& [name, bytes] : tree) {
        fs::create_directories((root / name).parent_path());
        write_file(root / name, bytes);
    }
}

TEST(Library, FilesRoundTripWithTheirOutcomes) {
    TempDir dir;
    const Tree tree = {{"docs/a.txt", letters(40000, 1)}, {"docs/sub/b.txt", letters(300, 2)}, {"docs/empty", ""}};
    write_tree(dir / "src", tree);
    write_file(dir / "single", letters(70, 3));
    const std::string archive = (dir / "x.vorlix").generic_string();

    Capture packing;
    const RunResult packed = compress_files(
        archive, {(dir / "src" / "docs").generic_string(), (dir / "missing").generic_string(), (dir / "single").generic_string()},
        packing.options());
    // The missing input is reported where it was met and makes the status 1.
    ASSERT_EQ(packed.files.size(), 5u);
    EXPECT_EQ(packed.files[3].outcome, FileOutcome::LEFT_OUT);
    EXPECT_EQ(packed.files[3].name, (dir / "missing").generic_string());
    EXPECT_EQ(packed.files[4].name, "single");
    std::map<std::string, std::int64_t> archived;
    for (const FileResult& f : packed.files)
        if (f.outcome == FileOutcome::ARCHIVED) archived[f.name] = f.size;
    EXPECT_EQ(archived, (std::map<std::string, std::int64_t>{
                            {"docs/a.txt", 40000}, {"docs/sub/b.txt", 300}, {"docs/empty", 0}, {"single", 70}}));
    EXPECT_EQ(packed.data_bytes, 40370u);
    EXPECT_EQ(packed.archive_bytes, fs::file_size(archive));
    EXPECT_EQ(packed.exit_status, 1);
    EXPECT_NE(packing.out.find("Creating archive " + archive + " with 4 file(s)...\n"), std::string::npos);
    EXPECT_NE(packing.out.find((dir / "missing").generic_string() + ": not found, skipping...\n"), std::string::npos);
    expect_progress(packing, 40370, 3);

    Capture unpacking;
    const RunResult unpacked = extract_archive(archive, (dir / "out").generic_string(), unpacking.options());
    EXPECT_EQ(unpacked.exit_status, 0);
    ASSERT_EQ(unpacked.files.size(), 4u);
    for (const FileResult& f : unpacked.files) {
        EXPECT_EQ(f.outcome, FileOutcome::EXTRACTED) << f.name;
        EXPECT_EQ(archived.at(f.name), f.size) << f.name;
    }
    for (const auto& [name, bytes] : tree) EXPECT_EQ(read_file(dir / "out" / name), bytes) << name;
    EXPECT_EQ(read_file(dir / "out" / "single"), letters(70, 3));
    EXPECT_EQ(unpacking.err, "");
    expect_progress(unpacking, 40370, 3);

    // Again into the same place: every file exists and is compared; one that
    // was changed differs, and the status says so.
    write_file(dir / "out" / "docs" / "sub" / "b.txt", letters(300, 4));
    const RunResult compared = extract_archive(archive, (dir / "out").generic_string());
    EXPECT_EQ(compared.exit_status, 1);
    for (const FileResult& f : compared.files)
        EXPECT_EQ(f.outcome, f.name == "docs/sub/b.txt" ? FileOutcome::DIFFERS : FileOutcome::IDENTICAL) << f.name;
}

// An empty target is the archive's own directory; the data read is the
// coded stream after the header, no more than the archive holds.
TEST(Library, AnEmptyTargetExtractsNextToTheArchive) {
    TempDir dir;
    fs::create_directories(dir / "from");
    fs::create_directories(dir / "at");
    write_file(dir / "from" / "f", letters(500, 13));
    const std::string archive = (dir / "at" / "x.vorlix").generic_string();
    ASSERT_EQ(compress_files(archive, {(dir / "from" / "f").generic_string()}).exit_status, 0);
    const RunResult r = extract_archive(archive, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(read_file(dir / "at" / "f"), letters(500, 13));
    const std::string bytes = read_file(archive);
    EXPECT_GT(r.archive_bytes, bytes.find('\x1a') + 1);
    EXPECT_LE(r.archive_bytes, bytes.size());
}

// The sink's exception cannot cross the driver's stdio calls: the run goes
// on to its end (the archive is whole) and the call then throws it.
// A caller whose message sink or progress callback throws sees the call
// fail with its exception, at whatever message or call it throws (the first
// message, the last one, the last progress call, which come after all the
// coding): then no archive has taken the name, an older one stays as it was,
// and nothing is left beside it.
TEST(Library, ASinkThatThrowsEndsTheCallWithItsException) {
    enum class Thrower { FIRST_MESSAGE, LAST_MESSAGE, LAST_PROGRESS };
    for (const Thrower thrower : {Thrower::FIRST_MESSAGE, Thrower::LAST_MESSAGE, Thrower::LAST_PROGRESS}) {
        for (const bool older : {false, true}) {
            TempDir dir;
            write_file(dir / "f", letters(3000, 14));
            if (older) write_file(dir / "x.vorlix", "older");
            Options options;
            int calls = 0;
            options.messages = [&](MessageKind, std::string_view text) {
                ++calls;
                if (thrower == Thrower::FIRST_MESSAGE || (thrower == Thrower::LAST_MESSAGE && text.starts_with("Time ")))
                    throw std::logic_error("sink refused");
            };
            options.progress = [&](std::uint64_t done, std::uint64_t total) {
                if (thrower == Thrower::LAST_PROGRESS && done == total) throw std::logic_error("progress refused");
            };
            const std::string archive = (dir / "x.vorlix").generic_string();
            EXPECT_THROW(compress_files(archive, {(dir / "f").generic_string()}, options), std::logic_error);
            if (thrower == Thrower::FIRST_MESSAGE) {
                EXPECT_EQ(calls, 1) << "nothing more reaches a sink that failed";
            }
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(dir.path()))
                names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, older ? (std::vector<std::string>{"f", "x.vorlix"}) : std::vector<std::string>{"f"});
            if (older) {
                EXPECT_EQ(read_file(dir / "x.vorlix"), "older");
            }
        }
    }
}

TEST(Library, AFileThatCannotBeCreatedIsNotExtracted) {
    TempDir dir;
    write_file(dir / "a", "first");
    write_file(dir / "b", "second");
    const std::string archive = (dir / "x.vorlix").generic_string();
    ASSERT_EQ(compress_files(archive, {(dir / "a").generic_string(), (dir / "b").generic_string()}).exit_status, 0);
    fs::create_directories(dir / "out" / "a");  // a directory holds the first name
    const RunResult r = extract_archive(archive, (dir / "out").generic_string());
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0].outcome, FileOutcome::NOT_EXTRACTED);
    EXPECT_EQ(r.files[1].outcome, FileOutcome::EXTRACTED);
    EXPECT_EQ(r.exit_status, 1);
}

// Writes the tree under dir/src, archives its top-level entries with the
// command, and returns the archive and the stored names in header order.
std::pair<std::string, std::vector<std::string>> archive_with_command(const TempDir& dir, int level,
                                                                      const Tree& tree) {
    write_tree(dir / "src", tree);
    std::vector<std::string> arguments = {"--bare", "-" + std::to_string(level), "../x"};
    for (const auto& [name, bytes] : tree) {
        const std::string top = name.substr(0, name.find('/'));
        if (arguments.back() != top) arguments.push_back(top);
    }
    const testing::RunResult r = run_vorlix(dir / "src", arguments);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string archive = read_file(dir / "x.vorlix");
    std::vector<std::string> names;
    const size_t header_end = archive.find('\x1a');
    for (size_t at = archive.find("\r\n") + 2; at < header_end;) {
        const size_t end = archive.find("\r\n", at);
        const size_t tab = archive.find('\t', at);
        names.push_back(archive.substr(tab + 1, end - tab - 1));
        at = end + 2;
    }
    return {archive, names};
}

TEST(Library, CompressBuffersWritesTheBytesOfTheCommand) {
    const std::string jpeg = read_file(testing::test_data() / "corpus" / "image" / "flower.jpg");
    struct Case {
        const char* what;
        int level;
        Tree tree;
    };
    const std::vector<Case> cases = {
        {"store", 0, {{"a", letters(5000, 5)}, {"b", ""}}},
        {"text and a directory", 1, {{"t", letters(20000, 6)}, {"d/one", letters(900, 7)}, {"d/two", "x"}}},
        {"an image at level 5", 5, {{"flower.jpg", jpeg}, {"note", letters(100, 8)}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto [command_archive, order] = archive_with_command(dir, c.level, c.tree);
        ASSERT_EQ(order.size(), c.tree.size()) << c.what;
        std::vector<NamedBuffer> buffers;
        for (const std::string& name : order) buffers.push_back({name, bytes_of(c.tree.at(name))});
        EXPECT_EQ(text_of(compress_buffers(buffers, c.level, true)), command_archive) << c.what;
        // With the trailer, the same bytes come first, then FF FF FF (the
        // buffers have no times, so the trailers differ).
        const std::string with_trailer = text_of(compress_buffers(buffers, c.level));
        EXPECT_EQ(with_trailer.substr(0, command_archive.size() + 3), command_archive + "\xff\xff\xff") << c.what;

        // And back: the buffers in header order, also from the command's archive.
        const std::vector<NamedBuffer> back = extract_buffers(bytes_of(command_archive));
        ASSERT_EQ(back.size(), buffers.size()) << c.what;
        for (size_t k = 0; k < back.size(); ++k) {
            EXPECT_EQ(back[k].name, buffers[k].name) << c.what;
            EXPECT_EQ(back[k].bytes, buffers[k].bytes) << c.what << " " << back[k].name;
        }
    }
}

TEST(Library, BuffersRoundTripInMemory) {
    std::vector<NamedBuffer> buffers = {
        {"z/last-listed-first", bytes_of(letters(3000, 9))},
        {"empty", {}},
        {"bytes", {}},
        {"\xc3\xa9t\xc3\xa9 name with spaces", bytes_of("unicode")},
    };
    for (int b = 0; b < 256; ++b) buffers[2].bytes.push_back(static_cast<std::uint8_t>(b));
    for (int level : {0, 2}) {
        const std::vector<NamedBuffer> back = extract_buffers(compress_buffers(buffers, level));
        ASSERT_EQ(back.size(), buffers.size()) << level;
        for (size_t k = 0; k < back.size(); ++k) {
            EXPECT_EQ(back[k].name, buffers[k].name) << level;
            EXPECT_EQ(back[k].bytes, buffers[k].bytes) << level << " " << buffers[k].name;
        }
    }
    EXPECT_TRUE(extract_buffers(compress_buffers({}, 3)).empty());
}

TEST(Library, CompressBuffersRefusesNamesTheCommandWouldNotStore) {
    struct Case {
        std::string name;
        const char* reason;
    };
    const char* taken = "stored name is taken or clashes with another";
    const std::vector<Case> cases = {
        {"", "stored name would be empty"},
        {"..", "stored name would be empty"},
        {"/etc/passwd", "stored name begins with / or a .. component"},
        {"../x", "stored name begins with / or a .. component"},
        {"C:x", "stored name would begin with a drive such as C:"},
        {"a/../../b", "stored name holds a .. component"},
        {"a\\b", "name holds \\, which extraction takes for a separator"},
        {"a//b", "name has an empty component"},
        {"a/", "name has an empty component"},
        {"a\tb", "name holds CR, LF, TAB or 0x1A"},
        {"a\rb", "name holds CR, LF, TAB or 0x1A"},
        {"a\nb", "name holds CR, LF, TAB or 0x1A"},
        {"a\x1a", "name holds CR, LF, TAB or 0x1A"},
        {std::string("a\0b", 3), "name holds a NUL byte"},
        {"same", taken},
        {"./same", taken},       // extracts to the same file
        {"same/below", taken},   // would need a directory where a file is
        {"fine/../x", "stored name holds a .. component"},
    };
    for (const Case& c : cases) {
        const std::vector<NamedBuffer> buffers = {{"fine", bytes_of("ok")}, {"same", bytes_of("1")}, {c.name, {}}};
        try {
            compress_buffers(buffers, 1);
            ADD_FAILURE() << "accepted " << c.name;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.name << ": " << e.what();
            EXPECT_EQ(e.code(), Result::UNSAFE_NAME) << c.name;
            EXPECT_EQ(e.file(), c.name) << c.name;
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << c.name;
        }
    }
    // The name in the message is printable: a control byte is escaped.
    try {
        compress_buffers({{"a\nb", {}}}, 1);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "a\\x0ab: name holds CR, LF, TAB or 0x1A");
    }
    for (const int level : {10, -1}) {
        try {
            compress_buffers({{"a", {}}}, level);
            ADD_FAILURE() << level;
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), Result::BAD_ARGUMENT) << level;
        }
    }
}

// Damaged archives: the library's Error carries the code of the failure, the
// archive, and the command's text without its line end.
TEST(Library, DamagedArchivesGiveTheCommandsErrors) {
    TempDir source;
    const auto [good, names] = archive_with_command(source, 2, {{"a", letters(3000, 10)}, {"b", letters(50, 11)}});
    const size_t stream_start = good.find('\x1a') + 1;
    struct Case {
        const char* what;
        std::string bytes;
        Result code;
    };
    const std::vector<Case> cases = {
        {"not an archive", "hello\n", Result::NOT_AN_ARCHIVE},
        {"empty", "", Result::NOT_AN_ARCHIVE},
        {"cut in its header", good.substr(0, stream_start - 3), Result::TRUNCATED},
        {"corrupted header", "vorlix -2\r\n12\ta\r\n99999999999\tb\r\n\x1a", Result::BAD_HEADER},
        {"cut in its data", good.substr(0, stream_start + 40), Result::TRUNCATED},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "x.vorlix", c.bytes);
        const std::string archive = (dir / "x.vorlix").generic_string(), target = (dir / "out").generic_string();
        const testing::RunResult command = run_vorlix(dir.path(), {"-d", archive, target});
        ASSERT_EQ(command.status, 2) << c.what;
        fs::remove_all(target);
        try {
            extract_archive(archive, target);
            ADD_FAILURE() << c.what;
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code) << c.what;
            EXPECT_EQ(e.file(), archive) << c.what;
            // The command's last line, on whichever stream it printed it.
            const std::string text = std::string(e.what()) + "\n";
            const auto ends_with_text = [&](const std::string& printed) { return printed.ends_with(text); };
            EXPECT_TRUE(ends_with_text(command.out) || ends_with_text(command.err))
                << c.what << ": " << e.what() << "\n" << command.out << command.err;
        }
        // In memory the same failure, with the same reason.
        try {
            extract_buffers(bytes_of(c.bytes));
            ADD_FAILURE() << c.what;
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code) << c.what;
            EXPECT_EQ(e.file(), "") << c.what;  // no file: the archive is in memory
            // No name of the archive before the reason; in memory a file's
            // path is its stored name, with no target before it.
            std::string reason = ": " + std::string(e.what());
            EXPECT_FALSE(reason.starts_with(": (memory)")) << c.what;
            const size_t file = reason.find(" at file ");
            if (file != std::string::npos) reason.insert(file + 9, target + "/");
            EXPECT_NE((command.out + command.err).find(reason), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

TEST(Library, MissingArchiveAndNothingToCompressAreErrors) {
    TempDir dir;
    try {
        extract_archive((dir / "none.vorlix").generic_string(), (dir / "out").generic_string());
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), (dir / "none.vorlix").generic_string() + ": No such file or directory");
        EXPECT_EQ(e.code(), Result::NOT_FOUND);
        EXPECT_EQ(e.file(), (dir / "none.vorlix").generic_string());
    }
    try {
        compress_files((dir / "x.vorlix").generic_string(), {(dir / "nothing").generic_string()});
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Nothing to compress");
        EXPECT_EQ(e.code(), Result::NOTHING_TO_DO);
    }
    EXPECT_FALSE(fs::exists(dir / "x.vorlix"));
}

// The memory limit holds for the calls on files too: a level above it is
// refused before anything is written, an archive of such a level before it
// is decoded; a limit the level fits lets the run through.
TEST(Library, MemoryLimitRefusesLevelsAndArchivesAboveIt) {
    TempDir dir;
    write_file(dir / "f", letters(3000, 30));
    const std::string archive = (dir / "x.vorlix").generic_string();
    Options options;
    options.level = 2;
    options.memory_limit = memory_for_level(2) - 1;
    try {
        compress_files(archive, {(dir / "f").generic_string()}, options);
        ADD_FAILURE() << "compressed";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Result::MEMORY_LIMIT) << e.what();
        EXPECT_EQ(e.file(), archive);
    }
    EXPECT_FALSE(fs::exists(archive));
    options.memory_limit = memory_for_level(2);
    options.threads = 2;  // a bounded run keeps to one thread, whose figure this is
    EXPECT_EQ(compress_files(archive, {(dir / "f").generic_string()}, options).exit_status, 0);
    for (const std::uint64_t limit : {memory_for_level(1), memory_for_level(2)}) {
        options.memory_limit = limit;
        const std::string target = (dir / ("out" + std::to_string(limit))).string();
        if (limit < memory_for_level(2)) {
            try {
                extract_archive(archive, target, options);
                ADD_FAILURE() << "extracted";
            } catch (const Error& e) {
                EXPECT_EQ(e.code(), Result::MEMORY_LIMIT) << e.what();
                EXPECT_EQ(e.file(), archive);
            }
            EXPECT_FALSE(fs::exists(target));
            EXPECT_THROW(test_archive(archive, options), Error);
        } else {
            EXPECT_EQ(extract_archive(archive, target, options).exit_status, 0);
            EXPECT_EQ(read_file(fs::path(target) / "f"), letters(3000, 30));
        }
    }
}

// A sink written for the older interface (Stream, OUT and ERR) still
// compiles, with a deprecation warning, and tells reports from warnings.
TEST(Library, AnOlderSinkStillTellsReportsFromWarnings) {
    TempDir dir;
    write_file(dir / "f", letters(100, 31));
    std::string out, err;
    Options options;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    options.messages = [&](Stream s, std::string_view text) { (s == Stream::OUT ? out : err) += text; };
    static_assert(MessageKind::OUT == MessageKind::REPORT && MessageKind::ERR == MessageKind::WARNING);
#pragma GCC diagnostic pop
    compress_files((dir / "x.vorlix").generic_string(), {(dir / "f").generic_string(), (dir / "missing").generic_string()}, options);
    EXPECT_NE(out.find("Creating archive"), std::string::npos) << out;
    EXPECT_NE(out.find("missing: not found"), std::string::npos) << out;
    EXPECT_EQ(out.find('\b'), std::string::npos) << "no terminal bytes reach a sink";
    // A file whose time differs from the archive's is a warning.
    extract_archive((dir / "x.vorlix").generic_string(), (dir / "out").generic_string(), options);
    fs::last_write_time(dir / "out" / "f", fs::last_write_time(dir / "out" / "f") - std::chrono::hours(1));
    out.clear();
    EXPECT_EQ(extract_archive((dir / "x.vorlix").generic_string(), (dir / "out").generic_string(), options).exit_status, 1);
    EXPECT_NE(err.find("modification time differs"), std::string::npos) << err;
    EXPECT_EQ(out.find("modification time differs"), std::string::npos) << out;
}

TEST(Library, MessagesOfAnImageGoToTheSink) {
    TempDir dir;
    write_file(dir / "flower.jpg", read_file(testing::test_data() / "corpus" / "image" / "flower.jpg"));
    Capture c;
    compress_files((dir / "x.vorlix").generic_string(), {(dir / "flower.jpg").generic_string()}, c.options(1));
    EXPECT_NE(c.out.find((dir / "flower.jpg").generic_string() + " 32764 -> JPEG "), std::string::npos) << c.out;
    Options none;  // no sink: the messages are dropped, the run is the same
    EXPECT_EQ(extract_archive((dir / "x.vorlix").generic_string(), (dir / "out").generic_string(), none).exit_status, 0);
    EXPECT_EQ(read_file(dir / "out" / "flower.jpg"), read_file(dir / "flower.jpg"));
}

TEST(Library, VersionIsTheCommandsVersion) {
    TempDir dir;
    EXPECT_EQ(run_vorlix(dir.path(), {"--version"}).out, std::string("vorlix ") + version() + "\n");
    EXPECT_STREQ(vorlix_version(), version());
}

TEST(CInterface, BuffersRoundTrip) {
    const std::string text = letters(2000, 12);
    const vorlix_buffer files[] = {
        {"dir/text", reinterpret_cast<const uint8_t*>(text.data()), text.size()},
        {"empty", nullptr, 0},
    };
    uint8_t* archive = nullptr;
    size_t archive_size = 0;
    ASSERT_EQ(vorlix_compress_buffers(files, 2, 1, &archive, &archive_size), 0) << vorlix_last_error();
    std::vector<NamedBuffer> buffers = {{"dir/text", bytes_of(text)}, {"empty", {}}};
    EXPECT_EQ(std::vector<std::uint8_t>(archive, archive + archive_size), compress_buffers(buffers, 1));

    vorlix_buffer* back = nullptr;
    size_t count = 0;
    ASSERT_EQ(vorlix_extract_buffers(archive, archive_size, &back, &count), 0) << vorlix_last_error();
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(back[0].name, "dir/text");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back[0].data), back[0].size), text);
    EXPECT_STREQ(back[1].name, "empty");
    EXPECT_EQ(back[1].size, 0u);
    vorlix_free_buffers(back, count);
    vorlix_free_archive(archive);
}

TEST(CInterface, FailuresGiveTheirCodeAndTheReason) {
    const std::string junk = "not an archive";
    vorlix_buffer* back = nullptr;
    size_t count = 7;
    EXPECT_EQ(vorlix_extract_buffers(reinterpret_cast<const uint8_t*>(junk.data()), junk.size(), &back, &count),
              VORLIX_NOT_AN_ARCHIVE);
    EXPECT_STREQ(vorlix_last_error(), "not a vorlix file");
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(count, 0u);

    const vorlix_buffer unsafe[] = {{"../escape", nullptr, 0}};
    uint8_t* archive = nullptr;
    size_t archive_size = 0;
    EXPECT_EQ(vorlix_compress_buffers(unsafe, 1, 1, &archive, &archive_size), VORLIX_UNSAFE_NAME);
    EXPECT_STREQ(vorlix_last_error(), "../escape: stored name begins with / or a .. component");
    EXPECT_EQ(archive, nullptr);
    EXPECT_EQ(vorlix_compress_buffers(nullptr, 1, 1, &archive, &archive_size), VORLIX_BAD_ARGUMENT);
    EXPECT_STRNE(vorlix_last_error(), "");

    // A buffer of 2 GiB is refused before anything is copied: its bytes
    // here are a mapping that cannot be read, so a copy would crash.
    const size_t huge = size_t{1} << 31;
#if defined(_WIN32)
    void* unreadable = VirtualAlloc(nullptr, huge, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(unreadable, nullptr);
#else
    void* unreadable = mmap(nullptr, huge, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(unreadable, MAP_FAILED);
#endif
    const std::string small = "small";
    const vorlix_buffer too_large[] = {
        {"first", reinterpret_cast<const uint8_t*>(small.data()), small.size()},
        {"big\x1b[1m", static_cast<const uint8_t*>(unreadable), huge},
    };
    EXPECT_EQ(vorlix_compress_buffers(too_large, 2, 1, &archive, &archive_size), VORLIX_BAD_ARGUMENT);
    EXPECT_STREQ(vorlix_last_error(), "big\\x1b[1m: 2 GiB or larger");
    EXPECT_EQ(archive, nullptr);
#if defined(_WIN32)
    VirtualFree(unreadable, 0, MEM_RELEASE);
#else
    munmap(unreadable, huge);
#endif

    // Each thread has its own reason.
    std::string other;
    std::thread([&] {
        other = vorlix_last_error();
    }).join();
    EXPECT_EQ(other, "");
}

}  // namespace
}  // namespace vorlix

namespace vorlix {
namespace {

// A bit flipped in the middle of the data of an archive with a trailer
// (found from the FF FF FF it starts with). In stored (level 0) data only
// the checksums can tell.
std::vector<std::uint8_t> with_flipped_data_bit(std::vector<std::uint8_t> archive) {
    const std::string text = text_of(archive);
    const size_t stream = text.find('\x1a') + 1;
    const size_t trailer = text.rfind("\xff\xff\xff\x01");
    archive[stream + (trailer - stream) / 2] ^= 0x10;
    return archive;
}

TEST(Library, DamagedDataIsAnOutcomeOfItsFileAndFailsTheBufferCalls) {
    const std::vector<NamedBuffer> buffers = {{"one", bytes_of(letters(3000, 21))}, {"two", bytes_of(letters(40, 22))}};
    const std::vector<std::uint8_t> good = compress_buffers(buffers, 0);
    const RunResult tested = test_buffers(good);
    EXPECT_EQ(tested.exit_status, 0);
    EXPECT_TRUE(tested.has_checksums);
    ASSERT_EQ(tested.files.size(), 2u);
    for (const FileResult& f : tested.files) EXPECT_EQ(f.outcome, FileOutcome::VERIFIED) << f.name;

    const std::vector<std::uint8_t> bad = with_flipped_data_bit(good);
    const RunResult damaged = test_buffers(bad);
    EXPECT_EQ(damaged.exit_status, 2);
    ASSERT_GE(damaged.files.size(), 1u);
    EXPECT_EQ(damaged.files[0].outcome, FileOutcome::DAMAGED);
    EXPECT_THROW(extract_buffers(bad), Error);

    // Through files: the damaged file is kept, its outcome says so.
    TempDir dir;
    const std::string archive = (dir / "d.vorlix").generic_string();
    write_file(archive, text_of(bad));
    const RunResult extracted = extract_archive(archive, (dir / "out").generic_string());
    EXPECT_EQ(extracted.exit_status, 2);
    ASSERT_GE(extracted.files.size(), 1u);
    EXPECT_EQ(extracted.files[0].outcome, FileOutcome::DAMAGED);
    EXPECT_EQ(fs::file_size(dir / "out" / "one"), 3000u);

    // The bare form carries nothing to check: only the end is.
    const RunResult bare = test_buffers(compress_buffers(buffers, 0, true));
    EXPECT_EQ(bare.exit_status, 0);
    EXPECT_FALSE(bare.has_checksums);
    for (const FileResult& f : bare.files) EXPECT_EQ(f.outcome, FileOutcome::UNCHECKED) << f.name;
}

// An archive whose header another writer filled: a name met again (with
// the same bytes and with others) and names extraction will not write.
// Its files are renamed in the header of a bare archive (the names keep
// their length, so the coded data stays where it was).
std::vector<std::uint8_t> archive_with_names(const std::vector<std::pair<std::string, std::string>>& files,
                                             const std::vector<std::string>& renamed) {
    std::vector<NamedBuffer> buffers;
    for (const auto& [name, bytes] : files) buffers.push_back({name, bytes_of(bytes)});
    std::string archive = text_of(compress_buffers(buffers, 0, true));
    const size_t stream = archive.find('\x1a');
    for (size_t k = 0; k < files.size(); ++k) {
        const std::string line = "\t" + files[k].first + "\r\n";
        const size_t at = archive.find(line);
        EXPECT_LT(at, stream) << files[k].first;
        EXPECT_EQ(renamed[k].size(), files[k].first.size());
        archive.replace(at + 1, renamed[k].size(), renamed[k]);
    }
    return bytes_of(archive);
}

// Every file extract_buffers does not return is reported, in header order,
// with its outcome and reason; in C with the same reasons.
TEST(Library, ExtractBuffersReportsEveryFileItDoesNotReturn) {
    const std::vector<std::uint8_t> archive =
        archive_with_names({{"f1", "one"}, {"f2", "one"}, {"f3", "bad"}, {"f4", "two"}, {"f5", "last"}, {"f6", "x"}},
                           {"aa", "aa", "..", "aa", "bb", "/c"});
    struct Expected {
        const char* name;
        FileOutcome outcome;
        const char* reason;
        int c_reason;
        std::int64_t size;
    };
    const std::vector<Expected> expected = {
        {"aa", FileOutcome::IDENTICAL, "name met again: equal", VORLIX_NAME_MET_AGAIN_EQUAL, 3},
        {"..", FileOutcome::NOT_EXTRACTED, "unsafe name", VORLIX_NAME_UNSAFE, 3},
        {"aa", FileOutcome::DIFFERS, "name met again: differs", VORLIX_NAME_MET_AGAIN_DIFFERS, 3},
        {"/c", FileOutcome::NOT_EXTRACTED, "unsafe name", VORLIX_NAME_UNSAFE, 1},
    };
    const BufferExtraction got = extract_buffers(archive, Options{});
    ASSERT_EQ(got.files.size(), 2u);
    EXPECT_EQ(got.files[0].name, "aa");
    EXPECT_EQ(text_of(got.files[0].bytes), "one");
    EXPECT_EQ(got.files[1].name, "bb");
    ASSERT_EQ(got.not_returned.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        const FileResult& r = got.not_returned[k];
        EXPECT_EQ(r.name, expected[k].name) << k;
        EXPECT_EQ(r.outcome, expected[k].outcome) << k;
        EXPECT_TRUE(r.reason.starts_with(expected[k].reason)) << k << ": " << r.reason;
        EXPECT_EQ(r.size, expected[k].size) << k;
    }
    // Every header file is either returned or reported.
    EXPECT_EQ(got.files.size() + got.not_returned.size(), 6u);
    // The call without options returns the same files.
    const std::vector<NamedBuffer> plain = extract_buffers(archive);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[1].name, "bb");

    vorlix_buffer* files = nullptr;
    size_t count = 0;
    vorlix_not_returned* left = nullptr;
    size_t left_count = 0;
    ASSERT_EQ(vorlix_extract_buffers_reporting(archive.data(), archive.size(), 0, &files, &count, &left, &left_count),
              VORLIX_OK)
        << vorlix_last_error();
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(left_count, expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_STREQ(left[k].name, expected[k].name) << k;
        EXPECT_EQ(left[k].reason, expected[k].c_reason) << k;
        EXPECT_EQ(left[k].size, expected[k].size) << k;
    }
    vorlix_free_buffers(files, count);
    vorlix_free_not_returned(left, left_count);
    // Only both report pointers or neither.
    EXPECT_EQ(vorlix_extract_buffers_reporting(archive.data(), archive.size(), 0, &files, &count, &left, nullptr),
              VORLIX_BAD_ARGUMENT);
}

TEST(Library, ListingGivesTimesAndModesFromTheTrailer) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs POSIX modes and nanosecond times (Windows keeps neither)";
#else
    TempDir dir;
    fs::create_directories(dir / "src/hollow");
    write_file(dir / "src/run", "#!/bin/sh\n");
    fs::permissions(dir / "src/run", fs::perms(0751));
    fs::create_directories(dir / "src/hollow");
    struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "src/run").c_str(), times, 0), 0);
    const std::string archive = (dir / "a.vorlix").generic_string();
    ASSERT_EQ(compress_files(archive, {(dir / "src").generic_string()}).exit_status, 0);
    const RunResult listed = list_archive(archive);
    EXPECT_TRUE(listed.has_checksums);
    ASSERT_EQ(listed.files.size(), 1u);
    EXPECT_EQ(listed.files[0].name, "src/run");
    EXPECT_TRUE(listed.files[0].has_time);
    EXPECT_EQ(listed.files[0].mtime_seconds, 1234567890);
    EXPECT_EQ(listed.files[0].mtime_nanoseconds, 123456789u);
    EXPECT_TRUE(listed.files[0].has_mode);
    EXPECT_EQ(listed.files[0].mode, 0751u);
    EXPECT_EQ(listed.empty_directories, std::vector<std::string>{"src/hollow"});

    Options bare;
    bare.bare = true;
    ASSERT_EQ(compress_files(archive, {(dir / "src").generic_string()}, bare).exit_status, 0);
    const RunResult plain = list_archive(archive);
    EXPECT_FALSE(plain.has_checksums);
    ASSERT_EQ(plain.files.size(), 1u);
    EXPECT_FALSE(plain.files[0].has_time);
    EXPECT_TRUE(plain.empty_directories.empty());
#endif
}

TEST(CInterface, BareFormAndTest) {
    const std::string text = letters(1500, 23);
    const vorlix_buffer files[] = {{"t", reinterpret_cast<const uint8_t*>(text.data()), text.size()}};
    uint8_t* bare = nullptr;
    size_t bare_size = 0;
    ASSERT_EQ(vorlix_compress_buffers_form(files, 1, 1, 1, &bare, &bare_size), 0) << vorlix_last_error();
    EXPECT_EQ(std::vector<std::uint8_t>(bare, bare + bare_size), compress_buffers({{"t", bytes_of(text)}}, 1, true));
    int status = -1, checksums = -1;
    ASSERT_EQ(vorlix_test_buffers(bare, bare_size, &status, &checksums), 0) << vorlix_last_error();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(checksums, 0);
    vorlix_free_archive(bare);

    uint8_t* archive = nullptr;
    size_t archive_size = 0;
    ASSERT_EQ(vorlix_compress_buffers(files, 1, 0, &archive, &archive_size), 0) << vorlix_last_error();
    ASSERT_EQ(vorlix_test_buffers(archive, archive_size, &status, &checksums), 0) << vorlix_last_error();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(checksums, 1);
    const std::vector<std::uint8_t> bad = with_flipped_data_bit(std::vector<std::uint8_t>(archive, archive + archive_size));
    ASSERT_EQ(vorlix_test_buffers(bad.data(), bad.size(), &status, nullptr), 0) << vorlix_last_error();
    EXPECT_EQ(status, 2);
    vorlix_buffer* back = nullptr;
    size_t count = 0;
    EXPECT_EQ(vorlix_extract_buffers(bad.data(), bad.size(), &back, &count), VORLIX_DAMAGED);
    EXPECT_STREQ(vorlix_last_error(), "damaged, checksum differs");
    vorlix_free_archive(archive);
}

}  // namespace
}  // namespace vorlix
