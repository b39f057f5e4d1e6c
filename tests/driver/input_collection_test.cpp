// SPDX-License-Identifier: MIT
// Input collection: path normalisation and base offsets, the header and
// open-name lists a directory walk produces, the not-found rule, and the
// files that must be left out loudly rather than lost in silence. Paths are
// given and expected with `/` on every system (generic_string()).
#include "driver/input_collection.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "driver/stored_name.hpp"
#include "support/vorlix_runner.hpp"
#include "support/captured_output.hpp"

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(InputCollection, NormalisesSeparatorsAndFindsTheBaseOffset) {
    struct Case {
        const char* argument;
        const char* normalised;
        int base;
    };
    const Case cases[] = {
        {"dir\\sub\\", "dir/sub", 4},
        {"C:file.txt", "C:file.txt", 2},
        {"C:/file.txt", "C:/file.txt", 3},
        {"a.txt", "a.txt", 0},
        {"x/y//", "x/y", 2},
        {"/", "", 0},
        {"/abs/data", "/abs/data", 5},
    };
    for (const Case& c : cases) {
        MemoryLedger ledger;
        TextBuffer path(ledger, c.argument);
        EXPECT_EQ(normalise_input_path(path), c.base) << c.argument;
        EXPECT_STREQ(path.text(), c.normalised) << c.argument;
        EXPECT_EQ(path.size(), static_cast<int64_t>(std::strlen(c.normalised)) + 1) << c.argument;
    }
}

std::vector<std::string> lines_of(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    for (size_t at = 0, next; (next = text.find(end, at)) != std::string::npos; at = next + end.size())
        lines.push_back(text.substr(at, next - at));
    return lines;
}

struct Collected {
    int files;
    std::vector<std::string> header_lines;
    std::vector<std::string> open_lines;
    std::string out;
    std::string err;
    int problems;
};

Collected collect_all(const std::vector<std::string>& arguments, bool report_first = true) {
    MemoryLedger ledger;
    testing::CapturedOutput out;
    testing::CapturedOutput err;
    InputCollection inputs(ledger, Console{out.get(), err.get(), nullptr});
    for (size_t k = 0; k < arguments.size(); ++k) inputs.collect(arguments[k].c_str(), k > 0 || report_first);
    return {inputs.file_count(), lines_of(inputs.header_list(), "\r\n"), lines_of(inputs.open_list().text(), "\n"),
            out.text(), err.text(), inputs.problem_count()};
}

TEST(InputCollection, WalksATreeStoringNamesFromTheArgumentsOwnName) {
    TempDir dir;
    fs::create_directories(dir / "data/sub/deeper");
    fs::create_directories(dir / "data/empty/nested");
    write_file(dir / "data/a.txt", "12345");
    write_file(dir / "data/sub/b", "");
    write_file(dir / "data/sub/deeper/c", "xy");
    // Given with backslashes and a trailing separator: the same names.
    std::string argument = (dir / "data").generic_string() + "\\";
    std::replace(argument.begin(), argument.end(), '/', '\\');
    const Collected c = collect_all({argument});
    EXPECT_EQ(c.files, 3);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(c.problems, 0);
    std::vector<std::string> header = c.header_lines;
    std::sort(header.begin(), header.end());
    EXPECT_EQ(header, (std::vector<std::string>{"0\tdata/sub/b", "2\tdata/sub/deeper/c", "5\tdata/a.txt"}));
    // The open-name list is in the same order, with full paths.
    ASSERT_EQ(c.open_lines.size(), 3u);
    const size_t base = dir.path().generic_string().size() + 1;
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(c.header_lines[k].substr(c.header_lines[k].find('\t') + 1), c.open_lines[k].substr(base));
        EXPECT_EQ(c.open_lines[k].substr(0, base), dir.path().generic_string() + "/");
    }
    // Depth first: the files of sub/ (with sub/deeper/) are adjacent.
    auto at = [&](const std::string& name) {
        return std::find_if(c.header_lines.begin(), c.header_lines.end(),
                            [&](const std::string& l) { return l.ends_with(name); }) -
               c.header_lines.begin();
    };
    EXPECT_EQ(std::abs(at("sub/b") - at("sub/deeper/c")), 1);
}

TEST(InputCollection, MissingArgumentsAreReportedExceptTheArchiveName) {
    TempDir dir;
    write_file(dir / "f", "z");
    const std::string missing = (dir / "missing").generic_string();
    // The first of several arguments also names the archive: no message.
    Collected c = collect_all({missing, (dir / "f").generic_string()}, false);
    EXPECT_EQ(c.files, 1);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.problems, 0);
    c = collect_all({(dir / "f").generic_string(), missing + "/"});
    EXPECT_EQ(c.files, 1);
    EXPECT_EQ(c.out, missing + ": not found, skipping...\n");
    EXPECT_EQ(c.problems, 1);
    // An empty directory contributes nothing either.
    fs::create_directory(dir / "empty");
    c = collect_all({(dir / "empty").generic_string()});
    EXPECT_EQ(c.files, 0);
    EXPECT_EQ(c.out, (dir / "empty").generic_string() + ": not found, skipping...\n");
}

TEST(InputCollection, FilesTheHeaderCannotHoldAreLeftOutWithAMessage) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a FIFO, control bytes in file names and a symbolic link (none on Windows)";
#else
    TempDir dir;
    fs::create_directory(dir / "t");
    write_file(dir / "t/tab\there", "1");
    write_file(dir / "t/cr\rhere", "2");
    write_file(dir / "t/lf\nhere", "3");
    write_file(dir / "t/sub\x1ahere", "4");
    write_file(dir / "t/fine", "5");
    ASSERT_EQ(mkfifo((dir / "t/pipe").c_str(), 0666), 0);
    // Sparse: no disk space needed.
    write_file(dir / "t/huge", "");
    fs::resize_file(dir / "t/huge", uint64_t{1} << 31);
    // A dangling link has nothing to archive, but it was asked for.
    fs::create_symlink(dir / "t/nowhere", dir / "t/dangling");

    const Collected c = collect_all({(dir / "t").generic_string()});
    EXPECT_EQ(c.files, 1);
    EXPECT_EQ(c.header_lines, std::vector<std::string>{"1\tt/fine"});
    EXPECT_EQ(c.problems, 7);
    std::vector<std::string> messages = lines_of(c.err, "\n");
    std::sort(messages.begin(), messages.end());
    const std::string t = (dir / "t").generic_string() + "/";
    std::vector<std::string> expected = {
        t + "tab\\x09here: name holds CR, LF, TAB or 0x1A, skipping...",
        t + "cr\\x0dhere: name holds CR, LF, TAB or 0x1A, skipping...",
        t + "lf\\x0ahere: name holds CR, LF, TAB or 0x1A, skipping...",
        t + "sub\\x1ahere: name holds CR, LF, TAB or 0x1A, skipping...",
        t + "dangling: dangling symbolic link, skipping...",
        t + "pipe: not a regular file, skipping...",
        t + "huge: 2 GiB or larger, skipping...",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(messages, expected);
#endif
}

TEST(InputCollection, SymbolicLinkLoopsEndTheWalk) {
    VORLIX_SKIP_WITHOUT_SYMBOLIC_LINKS();
    TempDir dir;
    fs::create_directories(dir / "t/a/b");
    write_file(dir / "t/a/b/file", "x");
    write_file(dir / "t/top", "y");
    fs::create_directory_symlink("../..", dir / "t/a/b/up");  // back to t
    fs::create_directory_symlink(".", dir / "t/a/self");
    const Collected c = collect_all({(dir / "t").generic_string()});
    EXPECT_EQ(c.files, 2);
    std::vector<std::string> header = c.header_lines;
    std::sort(header.begin(), header.end());
    EXPECT_EQ(header, (std::vector<std::string>{"1\tt/a/b/file", "1\tt/top"}));
    // Each path back is named, and is not a problem: nothing was left out.
    const std::string t = (dir / "t").generic_string();
    std::vector<std::string> messages = lines_of(c.err, "\n");
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string>{
                            t + "/a/b/up: the directory " + t + " is archived already; not entered again",
                            t + "/a/self: the directory " + t + "/a is archived already; not entered again",
                        }));
    EXPECT_EQ(c.problems, 0);
}

TEST(InputCollection, UnreadableFilesAndDirectoriesAreReported) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs POSIX permissions";
#else
    if (geteuid() == 0) GTEST_SKIP() << "root reads everything; the end-to-end tests cover this as another user";
    TempDir dir;
    fs::create_directories(dir / "t/closed");
    write_file(dir / "t/closed/inside", "x");
    write_file(dir / "t/secret", "y");
    fs::permissions(dir / "t/closed", fs::perms::none);
    fs::permissions(dir / "t/secret", fs::perms::none);
    const Collected c = collect_all({(dir / "t").generic_string()});
    EXPECT_EQ(c.files, 0);
    std::vector<std::string> messages = lines_of(c.err, "\n");
    std::sort(messages.begin(), messages.end());
    const std::string t = (dir / "t").generic_string() + "/";
    EXPECT_EQ(messages, (std::vector<std::string>{t + "closed: Permission denied, skipping...",
                                                  t + "secret: Permission denied, skipping..."}));
    EXPECT_EQ(c.problems, 2);  // the argument contributed nothing, but that has been said
    EXPECT_EQ(c.out, "");
#endif
}

// The reported cases, run in a directory top/sub: the ".." argument, a
// directory named C:, a file q:, a:b next to c:b, and x\y next to x.
TEST(InputCollection, StoredNamesAreNamesExtractionReadsBack) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs files named with : and \\ (Windows names cannot hold them)";
#else
    TempDir dir;
    fs::create_directories(dir / "top/sub");
    write_file(dir / "top/t.txt", "t");
    fs::create_directories(dir / "top/C:");
    write_file(dir / "top/C:/f", "f");
    write_file(dir / "top/q:", "q");
    fs::create_directories(dir / "top/w");
    write_file(dir / "top/w/x\\y", "backslash");
    write_file(dir / "top/w/x", "plain x");
    const fs::path saved = fs::current_path();
    fs::current_path(dir / "top/sub");
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> header;  // sorted
        std::vector<std::string> err;     // sorted
    };
    const std::vector<Case> cases = {
        {{"../t.txt"}, {"1\tt.txt"}, {}},
        // Extraction refuses a name that begins with a drive.
        {{"../C:"}, {}, {"../C:/f: stored name would begin with a drive such as C:, skipping..."}},
        {{"../C:/f", "../q:"}, {"1\tf"}, {"../q:: stored name would begin with a drive such as C:, skipping..."}},
        {{"../w"}, {"7\tw/x"}, {"../w/x\\y: name holds \\, which extraction takes for a separator, skipping..."}},
    };
    for (const Case& c : cases) {
        const Collected got = collect_all(c.arguments);
        std::vector<std::string> header = got.header_lines, err = lines_of(got.err, "\n");
        std::sort(header.begin(), header.end());
        std::sort(err.begin(), err.end());
        EXPECT_EQ(header, c.header) << c.arguments[0];
        EXPECT_EQ(err, c.err) << c.arguments[0];
    }

    // ".." itself: every name begins with "../", which is removed and said once.
    Collected up = collect_all({".."});
    std::vector<std::string> header = up.header_lines;
    std::sort(header.begin(), header.end());
    EXPECT_EQ(header, (std::vector<std::string>{"1\tt.txt", "7\tw/x"}));
    std::vector<std::string> err = lines_of(up.err, "\n");
    std::sort(err.begin(), err.end());
    EXPECT_EQ(err, (std::vector<std::string>{
                       "../C:/f: stored name would begin with a drive such as C:, skipping...",
                       "../q:: stored name would begin with a drive such as C:, skipping...",
                       "../w/x\\y: name holds \\, which extraction takes for a separator, skipping...",
                       "..: leading \"../\" removed from the stored names"}));
    EXPECT_EQ(up.problems, 3);

    // From inside top, C: and q: with no "/" are taken for drives, as the
    // base offset rule has it: C:'s files are stored from after its "/",
    // which goes, and q: would have an empty name.
    fs::current_path(dir / "top");
    const Collected drives = collect_all({"C:", "q:"});
    EXPECT_EQ(drives.header_lines, std::vector<std::string>{"1\tf"});
    EXPECT_EQ(lines_of(drives.err, "\n"),
              (std::vector<std::string>{"C:: leading \"/\" removed from the stored names",
                                        "q:: stored name would be empty, skipping..."}));
    fs::current_path(saved);
#endif
}

// A second file under a name already stored, or one needing a file where
// another needs a directory, is left out and both paths are named.
TEST(InputCollection, DuplicateAndClashingStoredNamesAreLeftOut) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs files named with : (Windows names cannot hold them)";
#else
    TempDir dir;
    fs::create_directories(dir / "one/x");
    fs::create_directories(dir / "two");
    fs::create_directories(dir / "three");
    write_file(dir / "a:b", "first b");
    write_file(dir / "c:b", "second b");
    write_file(dir / "one/x/y", "under x");
    write_file(dir / "two/x", "x as a file");
    write_file(dir / "three/x", "x as a file again");
    const fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> header;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"a:b", "c:b"}, {"7\tb"}, "c:b: stored name b is already taken by a:b (stored as b), skipping...\n"},
        {{"one/x", "two/x"}, {"7\tx/y"}, "two/x: stored name x clashes with one/x/y (stored as x/y), skipping...\n"},
        {{"two/x", "one/x"}, {"11\tx"}, "one/x/y: stored name x/y clashes with two/x (stored as x), skipping...\n"},
        {{"two/x", "three/x"}, {"11\tx"}, "three/x: stored name x is already taken by two/x (stored as x), skipping...\n"},
    };
    for (const Case& c : cases) {
        const Collected got = collect_all(c.arguments);
        EXPECT_EQ(got.header_lines, c.header) << c.arguments[0] << " " << c.arguments[1];
        EXPECT_EQ(got.err, c.err) << c.arguments[0] << " " << c.arguments[1];
        EXPECT_EQ(got.problems, 1);
        EXPECT_EQ(got.out, "");  // said once: no "not found" on top
    }
    // "./x" extracts to where "x" does.
    fs::current_path(dir / "two");
    const Collected dot = collect_all({"x", "."});
    EXPECT_EQ(dot.header_lines, std::vector<std::string>{"11\tx"});
    EXPECT_EQ(dot.err, "./x: stored name ./x is already taken by x (stored as x), skipping...\n");
    fs::current_path(saved);
#endif
}

}  // namespace
}  // namespace vorlix
