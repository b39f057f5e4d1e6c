// SPDX-License-Identifier: MIT
// End-to-end: extract runs against existing files (compare, never
// overwrite), files that cannot be created, write failures, and archives
// that are not archives. Links planted in the target are covered by
// unsafe_names_test.cpp.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/vorlix_runner.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;

// Checks what extraction with -d prints, returns and leaves on disk. The tests that need a valid
// archive build x.vorlix with archive_tree, while the one about damaged archives writes raw bytes
// under that name. Each scenario has a temporary directory to itself, prepares the target there,
// runs vorlix, then compares exit status, both output streams and the files. Exit status 0 stands
// for full success, 1 for a run that finished with some file differing or not extracted, 2 for an
// archive that could not be used.
struct Entry {
    std::string name;
    std::string bytes;
};

// Archives the entries at level 0 (made in src/, stored under their names).
void archive_tree(const TempDir& dir, const std::vector<Entry>& entries) {
    fs::create_directory(dir / "src");
    // The bare format: these tests are about the bytes; times and modes have tests of their own.
    std::vector<std::string> arguments = {"--bare", "-0", "../x"};
    for (const Entry& e : entries) {
        // A name such as blocked/f needs its directory before the file can be written.
        fs::create_directories((dir / "src" / e.name).parent_path());
        write_file(dir / "src" / e.name, e.bytes);
        // Only the first path component is passed on, so blocked/f gives the argument blocked. A
        // name without a slash is kept whole, because find then returns npos. The search below
        // keeps a directory holding several entries from being named twice.
        const std::string top = e.name.substr(0, e.name.find('/'));
        if (std::find(arguments.begin(), arguments.end(), top) == arguments.end()) arguments.push_back(top);
    }
    const RunResult r = run_vorlix(dir / "src", arguments);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

TEST(Extract, ExistingFilesAreComparedAndNeverOverwritten) {
    TempDir dir;
    // The entries come out in this order, which the expected report relies on. The entry named
    // last follows the skipped ones on purpose: its content is right only if the bytes of
    // blocked/f were consumed and not left in the stream.
    archive_tree(dir, {{"same", "abc"},
                       {"diff", "abcdef"},
                       {"short", "abcdef"},
                       {"long", "abc"},
                       {"zero1", ""},
                       {"zero2", ""},
                       {"zero3", ""},
                       {"blocked/f", "xyz"},
                       {"dir", ""},
                       {"last", "tail"}});
    fs::create_directory(dir / "out");
    // zero3 and last are absent here, so they are the two files the run has to create.
    const std::vector<Entry> present = {{"same", "abc"},     {"diff", "abXdef"}, {"short", "abc"},
                                        {"long", "abcdefgh"}, {"zero1", "content"}, {"zero2", ""},
                                        {"blocked", "a regular file where a directory should be"}};
    for (const Entry& e : present) write_file(dir / "out" / e.name, e.bytes);
    fs::create_directory(dir / "out/dir");  // a directory where a file should be

    const RunResult r = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
    EXPECT_EQ(r.status, 1);
    // Offsets count from 0 and bytes are shown in decimal. For diff, abXdef against abcdef first
    // differs at 2, X being 88 and c being 99. For short, the file ends after 3 bytes where the
    // archive has d, which is 100.
    const std::string expected =
        "Extracting 10 file(s) from x.vorlix -0\n"
        "Comparing out/same 3 -> identical   \n"
        "Comparing out/diff 6 -> differ at 2: file=88 archive=99\n"
        "Comparing out/short 6 -> differ at 3: file is shorter, archive=100\n"
        "Comparing out/long 3 -> file is longer\n"
        "Comparing out/zero1 0 -> file is longer\n"
        "Comparing out/zero2 0 -> identical   \n"
        "Extracting out/zero3 0 -> done        \n"
        "Skipping out/blocked/f 3 -> not extracted\n"
        "Skipping out/dir 0 -> not extracted\n"
        "Extracting out/last 4 -> done        \n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    EXPECT_TRUE(ends_with_report(r.out));
    // Every difference is said on the error stream too, and the counts close the report.
    EXPECT_EQ(r.err,
              "out/diff: differs at 2\nout/short: differs at 3\nout/long: file is longer\nout/zero1: file is longer\n"
              "out/blocked/f: Not a directory\nout/dir: File exists\n");
    // The counts add up to the ten entries: same and zero2 are identical; diff, short, long and
    // zero1 differ; zero3 and last are created; blocked/f and dir are skipped.
    EXPECT_NE(r.out.find(expected + "2 identical, 4 differ, 2 created, 2 skipped\n"), std::string::npos) << r.out;
    for (const Entry& e : present) EXPECT_EQ(read_file(dir / "out" / e.name), e.bytes) << e.name;
    EXPECT_EQ(read_file(dir / "out/last"), "tail");  // the stream stayed in step
    EXPECT_TRUE(fs::exists(dir / "out/zero3"));

    // All identical: status 0.
    const RunResult same = run_vorlix(dir.path(), {"-d", "x.vorlix", "src"});
    // src still holds the very files the archive was made from, so it serves as a target where
    // every name exists and matches.
    EXPECT_EQ(same.status, 0) << same.out;
}

// Progress figures only on a terminal: there every 16384 bytes the file's
// counter and the run's overall figure, overwritten in place; in a log each
// line holds only its result.
TEST(Extract, ProgressNumbersAreOverwrittenInPlaceOnATerminal) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a pseudo-terminal, which the Windows runner has not";
#endif
    TempDir dir;
    archive_tree(dir, {{"f", std::string(40000, 'q')}});
    RunOptions terminal;
    terminal.terminal_output = true;
    const RunResult r = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"}, terminal);
    // Percentages are cut, not rounded: 16384 of 40000 is 40.96 and shows as 40, 32768 is 81.92
    // and shows as 81. The next step, 49152, lies past the end, so there are exactly two figures.
    const std::string first = "       16384  file 1 of 1, 40% of all bytes";
    const std::string second = "       32768  file 1 of 1, 81% of all bytes";
    // One backspace per character returns the cursor to where the figure began. The result is
    // shorter than a figure, so the escape sequence before it clears the rest of the line.
    const std::string figures = first + std::string(first.size(), '\b') + second + std::string(second.size(), '\b');
    EXPECT_NE(r.out.find("Created directory out\nExtracting out/f 40000 -> " + figures + "\x1b[Kdone        \n"),
              std::string::npos)
        << r.out;
    // The first run created out/f, so this run and the next one compare it instead of extracting
    // it.
    const RunResult again = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"}, terminal);
    EXPECT_NE(again.out.find("Comparing out/f 40000 -> " + figures + "\x1b[Kidentical   \n"), std::string::npos)
        << again.out;

    const RunResult log = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
    EXPECT_NE(log.out.find("\nComparing out/f 40000 -> identical   \n"), std::string::npos) << log.out;
    EXPECT_EQ(log.out.find('\b'), std::string::npos);
    EXPECT_EQ(log.out.find('\x1b'), std::string::npos);
}

TEST(Extract, AFileThatCannotBeWrittenCompletelyIsNotReportedDone) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a file size limit, which the Windows runner cannot set";
#endif
    TempDir dir;
    archive_tree(dir, {{"big", std::string(100000, 'b')}, {"small", "s"}});
    RunOptions limited;
    // The limit lies below the size of big and far above that of small, and applies to this run
    // only, so the archive itself could be written in full.
    limited.file_size_limit = 50000;
    const RunResult r = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"}, limited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "out/big: File too large\n");
    // small must follow directly after the failed file: one write error doesn't end the run.
    EXPECT_NE(strip_progress(r.out).find("Extracting out/big 100000 -> not extracted\nExtracting out/small 1 -> done"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(dir / "out/small"), "s");
}

TEST(Extract, ArchivesThatAreNotArchives) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string out;
        std::string err;
    };
    // In the LF-only case the text vorlix -0 fills offsets 0 to 8, so the reported 9 is where the
    // CR is missing. Ending at that same point counts as truncated instead. The literal is split
    // after \x1a because a, b and c are hex digits and would otherwise extend the escape.
    const std::vector<Case> cases = {
        {"empty", "", "x.vorlix: not a vorlix file\n", ""},
        {"other text", "some text\r\n", "x.vorlix: not a vorlix file\n", ""},
        {"no line end", "vorlix -0", "", "x.vorlix: archive is truncated in its header\n"},
        {"LF-only header", "vorlix -0\n3\ta\n\x1a" "abc", "x.vorlix: header corrupted at 9\n", ""},
        {"cut in the header", "vorlix -0\r\n3\ta\r\n4\tb", "", "x.vorlix: archive is truncated in its header\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "x.vorlix", c.bytes);
        const RunResult r = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        // The header has to be accepted before the target directory is made.
        EXPECT_FALSE(fs::exists(dir / "out")) << c.what;
    }
}

// A read-only archive (and directory) still extracts: the archive is only read.
TEST(Extract, AReadOnlyArchiveExtracts) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs another user and POSIX permissions";
#endif
    TempDir dir;
    archive_tree(dir, {{"f", "read only"}});
    fs::permissions(dir / "x.vorlix", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directory(dir / "out");
    // Set explicitly because the umask may narrow the mode given at creation, and the unprivileged
    // user must be able to write here.
    fs::permissions(dir / "out", fs::perms::all);
    RunOptions as_user;
    // Root ignores permission bits, so only a run as another user shows that no write access to
    // the archive is needed.
    as_user.unprivileged = true;
    const RunResult r = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"}, as_user);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir / "out/f"), "read only");
}

}  // namespace
}  // namespace vorlix::testing
