// SPDX-License-Identifier: MIT
// End-to-end: options, run modes, the usage text, the pause prompt and the
// exit statuses of the vorlix command.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "support/captured_output.hpp"
#include "support/vorlix_runner.hpp"
#include "vorlix/vorlix.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;

const char kPause[] = "\nClose this window or press ENTER to continue...\n";

// The usage text as the program keeps it (the command line's print_usage).
std::string usage_text() {
    CapturedOutput out;
    print_usage(*out.get());
    return out.text();
}

// What the command printed is the usage text.
void expect_usage(const std::string& text) { EXPECT_EQ(text, usage_text()); }

// The text's shape: a banner naming the version, the default level, every
// option the command takes, and a blank line at the end.
TEST(CommandLine, UsageTextHasItsShape) {
    const std::string usage = usage_text();
    const std::vector<std::string> lines = lines_of(usage);
    ASSERT_GT(lines.size(), 10u) << usage;
    EXPECT_EQ(lines[0], std::string("vorlix archiver, version ") + version());
    EXPECT_FALSE(lines[1].empty());
    EXPECT_NE(usage.find("(level -" + std::to_string(kDefaultLevel) + ","), std::string::npos) << usage;
    for (const char* option : {"vorlix -d ", "vorlix -t ", "vorlix -l ", "vorlix -h ", "--help ", "vorlix --version ", "--bare "})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    EXPECT_EQ(usage.substr(usage.size() - 2), "\n\n");
}

// The pause waits for ENTER only where someone can press it: with standard
// input a terminal. From a pipe (a script) the prompt is printed and the run
// ends at once, without reading its input.
TEST(CommandLine, NoArgumentsPrintsUsageAndWaitsForEnterOnATerminal) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a pseudo-terminal, which the Windows runner has not";
#endif
    for (const bool terminal : {true, false}) {
        TempDir dir;
        RunOptions options;
        options.input = "\n";
        options.wait_for_output = "continue...\n";
        options.terminal_input = terminal;
        const RunResult r = run_vorlix(dir.path(), {}, options);
        EXPECT_EQ(r.was_waiting, terminal) << "terminal " << terminal;
        EXPECT_EQ(r.status, 2);
        ASSERT_GE(r.out.size(), sizeof kPause - 1);
        expect_usage(r.out.substr(0, r.out.size() - (sizeof kPause - 1)));
        EXPECT_EQ(r.out.substr(r.out.size() - (sizeof kPause - 1)), kPause);
        EXPECT_EQ(r.err, "");
    }
}

TEST(CommandLine, DigitOptionAloneShowsDefaultLevelAndDoesNotPause) {
    TempDir dir;
    const RunResult r = run_vorlix(dir.path(), {"-7"});
    EXPECT_EQ(r.status, 2);
    expect_usage(r.out);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(CommandLine, UnknownOptionEndsTheRun) {
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    const std::string message = "Valid options are -0 through -9, -d, -l, -t, -h, --help, --version and --bare\n\n";
    const std::vector<Case> cases = {
        {{"-x"}, message + kPause},   // one argument: the pause rule applies
        {{"-x", "file"}, message},    // followed by a name: no pause
        {{"-D", "a.vorlix"}, message},
        {{"--bogus", "file"}, message},  // a long option too, even where a file has its name
        {{"--bogus"}, message + kPause},
        {{"--", "file"}, message},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "file", "data");
        write_file(dir / "--bogus", "data");
        const RunResult r = run_vorlix(dir.path(), c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments[0];
        EXPECT_EQ(r.out, c.out) << c.arguments[0];
        EXPECT_FALSE(fs::exists(dir / "file.vorlix"));
        EXPECT_FALSE(fs::exists(dir / "--bogus.vorlix"));
    }
}

TEST(CommandLine, SingleFileArgumentCompressesAtLevelFiveAndPauses) {
    TempDir dir;
    write_file(dir / "a.txt", "hello, hello, hello\n");
    const RunResult r = run_vorlix(dir.path(), {"a.txt"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("Creating archive a.txt.vorlix with 1 file(s)...\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(std::string("Time ")), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - (sizeof kPause - 1)), kPause);
    const std::string header = "vorlix -5\r\n20\ta.txt\r\n\x1a";
    EXPECT_EQ(read_file(dir / "a.txt.vorlix").substr(0, header.size()), header);
}

// An archive named as the only argument (suffix in any case) is extracted
// into its own directory, with the pause.
TEST(CommandLine, SingleArchiveArgumentExtractsNextToItAndPauses) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    write_file(dir / "f", "contents of f");
    ASSERT_EQ(run_vorlix(dir.path(), {"-0", "sub/x", "f"}).status, 0);
    fs::rename(dir / "sub/x.vorlix", dir / "sub/x.VorLIX");
    const RunResult r = run_vorlix(dir.path(), {"sub/x.VorLIX"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("Extracting 1 file(s) from sub/x.VorLIX -0\n"
                          "Extracting sub/f 13 -> done        \n",
                          0),
              0u)
        << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - (sizeof kPause - 1)), kPause);
    EXPECT_EQ(read_file(dir / "sub/f"), "contents of f");
}

TEST(CommandLine, ExtractOptionTakesTheNameUnchanged) {
    TempDir dir;
    write_file(dir / "f", "abc");
    ASSERT_EQ(run_vorlix(dir.path(), {"-0", "arch", "f"}).status, 0);
    fs::rename(dir / "arch.vorlix", dir / "plain");
    fs::create_directory(dir / "out");
    const RunResult r = run_vorlix(dir.path(), {"-d", "plain", "out"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Extracting 1 file(s) from plain -0\nExtracting out/f 3 -> done        \n", 0), 0u)
        << r.out;
    EXPECT_EQ(r.out.find("Close this window"), std::string::npos);
    EXPECT_EQ(read_file(dir / "out/f"), "abc");
}

// With a digit option, an archive name still means extraction, and the level
// comes from the archive.
TEST(CommandLine, DigitOptionBeforeAnArchiveExtractsAtTheArchivesLevel) {
    TempDir dir;
    write_file(dir / "f", "abc");
    ASSERT_EQ(run_vorlix(dir.path(), {"-0", "x", "f"}).status, 0);
    fs::remove(dir / "f");
    const RunResult r = run_vorlix(dir.path(), {"-7", "x.vorlix"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Extracting 1 file(s) from x.vorlix -0\n", 0), 0u) << r.out;
    EXPECT_EQ(read_file(dir / "f"), "abc");
}

TEST(CommandLine, LongerDashNamesAndShortSuffixesAreOrdinaryNames) {
    struct Case {
        std::string name;     // first argument, also the first input
        std::string archive;  // the archive it must create
    };
    const std::vector<Case> cases = {
        {"-ab", "-ab.vorlix"},
        {".vorlix", ".vorlix.vorlix"},     // 7 characters: not an archive name
        {"a.vorlixx", "a.vorlixx.vorlix"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / c.name, "payload");
        write_file(dir / "other", "payload");
        const RunResult r = run_vorlix(dir.path(), {c.name, "other"});
        EXPECT_EQ(r.status, 0) << c.name << r.out;
        EXPECT_EQ(r.out.rfind("Creating archive " + c.archive + " with 2 file(s)...\n", 0), 0u) << r.out;
        EXPECT_TRUE(fs::exists(dir / c.archive));
    }
}

TEST(CommandLine, NothingToCompress) {
    TempDir dir;
    const RunResult r = run_vorlix(dir.path(), {"-0", "missing"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "missing: not found, skipping...\nNothing to compress\n\n");
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // "-" alone is a name too, and a single argument pauses.
    const RunResult dash = run_vorlix(dir.path(), {"-"});
    EXPECT_EQ(dash.status, 2);
    EXPECT_EQ(dash.out, std::string("-: not found, skipping...\nNothing to compress\n\n") + kPause);
}

// Reports and warnings reach a log that takes both streams (2>&1) in the
// order they were printed: standard output is handed on after each message,
// not when the run ends.
TEST(CommandLine, ReportsAndWarningsInterleaveInALogOfBoth) {
    TempDir dir;
    write_file(dir / "f", "abc");
    RunOptions merged;
    merged.merged_output = true;
    // The closing line's figures are the clock's and the allocator's.
    const auto without_time = [](std::string text) {
        const size_t at = text.rfind("\nTime ");
        const size_t end = at == std::string::npos ? at : text.find('\n', at + 1);
        if (end != std::string::npos) text.replace(at + 1, end - at - 1, "Time");
        return text;
    };
    const RunResult compress = run_vorlix(dir.path(), {"-0", "arc", "f", "missing", "f"}, merged);
    EXPECT_EQ(compress.status, 1);
    EXPECT_EQ(without_time(compress.out),
              "missing: not found, skipping...\n"
              "f: stored name f is already taken by f (stored as f), skipping...\n"
              "Creating archive arc.vorlix with 1 file(s)...\n"
              "f 3 -> 8           \n"
              "3 -> 104\n"
              "Time\n");
    write_file(dir / "f", "abd");
    const RunResult compare = run_vorlix(dir.path(), {"-d", "arc.vorlix"}, merged);
    EXPECT_EQ(compare.status, 1);
    EXPECT_EQ(without_time(compare.out),
              "Extracting 1 file(s) from arc.vorlix -0\n"
              "Comparing ./f 3 -> differ at 2: file=100 archive=99\n"
              "./f: differs at 2\n"
              "0 identical, 1 differ, 0 created, 0 skipped\n"
              "Time\n");
}

TEST(CommandLine, ArchiveThatCannotBeCreatedOrOpened) {
    TempDir dir;
    write_file(dir / "f", "abc");
    const RunResult create = run_vorlix(dir.path(), {"-0", "nodir/arch", "f"});
    EXPECT_EQ(create.status, 2);
    EXPECT_EQ(create.err, "nodir/arch.vorlix: No such file or directory\n");
    EXPECT_EQ(create.out, "");
    // A directory in the archive's place is found before any work is done.
    fs::create_directory(dir / "taken.vorlix");
    const RunResult taken = run_vorlix(dir.path(), {"-0", "taken", "f"});
    EXPECT_EQ(taken.status, 2);
    EXPECT_EQ(taken.err, "taken.vorlix: Is a directory\n");
    EXPECT_EQ(taken.out, "");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << "f and taken.vorlix";
    const RunResult open = run_vorlix(dir.path(), {"-d", "missing.vorlix"});
    EXPECT_EQ(open.status, 2);
    EXPECT_EQ(open.err, "missing.vorlix: No such file or directory\n");
}

// -h, --help and --version answer and end the run with status 0; none of
// them pauses, though a single argument otherwise does, and none archives a
// file of that name or compresses anything.
TEST(CommandLine, HelpAndVersionAnswerWithoutPausing) {
    for (const char* option : {"-h", "--help", "--version"}) {
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{option}, std::vector<std::string>{option, "file"}}) {
            TempDir dir;
            write_file(dir / "file", "data");
            write_file(dir / option, "data");
            RunOptions options;
            options.input = "\n";
            const RunResult r = run_vorlix(dir.path(), arguments, options);
            EXPECT_EQ(r.status, 0) << option;
            EXPECT_EQ(r.err, "") << option;
            if (option[2] == 'v') {
                const std::vector<std::string> lines = lines_of(r.out);
                ASSERT_EQ(lines.size(), 1u) << r.out;
                EXPECT_EQ(lines[0].rfind("vorlix ", 0), 0u) << r.out;
                EXPECT_GT(lines[0].size(), 7u) << r.out;
                EXPECT_EQ(r.out.back(), '\n');
            } else {
                expect_usage(r.out);
            }
            EXPECT_EQ(r.out.find("Close this window"), std::string::npos) << option;
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << option;
        }
    }
    // The version is the one the usage's banner names.
    TempDir dir;
    const std::string version = run_vorlix(dir.path(), {"--version"}).out;
    const std::string banner = lines_of(run_vorlix(dir.path(), {"--help"}).out)[0];
    EXPECT_NE(banner.find(version.substr(7, version.size() - 8)), std::string::npos) << banner;
}

}  // namespace
}  // namespace vorlix::testing
