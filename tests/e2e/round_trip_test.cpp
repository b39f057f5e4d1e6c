// SPDX-License-Identifier: MIT
// End-to-end level-0 round trips: the whole corpus as one directory tree, an
// empty file, and a tree with nested empty directories (which leave no
// trace). A second extraction compares instead and finds every file
// identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "support/vorlix_runner.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;

// Every regular file under root, as paths relative to root.
std::set<std::string> files_under(const fs::path& root) {
    // Paths are stored relative and with forward slashes, so sets taken from two different roots
    // compare equal whenever the trees match. The set also sorts, so the order in which the system
    // lists entries has no effect.
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).generic_string());
    return files;
}

// The root itself is not in the result, since the iterator yields only what lies below it. Empty
// directories are included.
std::set<std::string> directories_under(const fs::path& root) {
    std::set<std::string> directories;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_directory()) directories.insert(fs::relative(entry.path(), root).generic_string());
    return directories;
}

TEST(RoundTrip, WholeCorpusAtLevelZero) {
    TempDir dir;
    const fs::path corpus = test_data() / "corpus";
    const RunResult c = run_vorlix(dir.path(), {"-0", "arch", corpus.string()});
    ASSERT_EQ(c.status, 0) << c.out << c.err;
    const std::set<std::string> originals = files_under(corpus);
    EXPECT_NE(c.out.find("Creating archive arch.vorlix with " + std::to_string(originals.size()) + " file(s)...\n"),
              std::string::npos);

    // Made beforehand so that extraction has no reason to report creating the target itself; the
    // set of reported directories below holds only what lies under out/.
    fs::create_directory(dir / "out");
    const RunResult x = run_vorlix(dir.path(), {"-d", "arch.vorlix", "out"});
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(x.err, "");
    const fs::path extracted = dir / "out/corpus";
    EXPECT_EQ(files_under(extracted), originals);
    // The contents are compared inside EXPECT_TRUE so that a mismatch prints the file's name
    // rather than both whole files.
    for (const std::string& name : originals)
        EXPECT_TRUE(read_file(extracted / name) == read_file(corpus / name)) << name;

    // One line per directory made (the given target existed already), one
    // per file, then the report.
    std::vector<std::string> lines = lines_of(strip_progress(x.out));
    // Must stop the test here, because front() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Extracting " + std::to_string(originals.size()) + " file(s) from arch.vorlix -0");
    std::set<std::string> made;
    size_t extracted_lines = 0;
    for (const std::string& line : lines) {
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        if (line.rfind("Created directory out/", 0) == 0) {
            // The prefix is 22 characters long, so "Created directory out/corpus" leaves "corpus",
            // the same form directories_under gives for out.
            EXPECT_TRUE(made.insert(line.substr(22)).second) << "made twice: " << line;
        } else if (line.rfind("Extracting out/corpus/", 0) == 0) {
            // The result word is padded to 12 columns: "done" takes 8 spaces here and "identical"
            // takes 3 below.
            EXPECT_TRUE(line.ends_with(" -> done        ")) << line;
            ++extracted_lines;
        }
    }
    // Equality works both ways: a directory made without a line fails, and so does a line for a
    // directory that is not there.
    EXPECT_EQ(made, directories_under(dir / "out"));
    EXPECT_EQ(extracted_lines, originals.size());
    EXPECT_TRUE(ends_with_report(x.out));

    // The same command again; the files now exist, so each is compared with its archived contents.
    const RunResult again = run_vorlix(dir.path(), {"-d", "arch.vorlix", "out"});
    EXPECT_EQ(again.status, 0);
    size_t identical = 0;
    for (const std::string& line : lines_of(strip_progress(again.out))) {
        if (line.rfind("Comparing out/corpus/", 0) == 0) {
            EXPECT_TRUE(line.ends_with(" -> identical   ")) << line;
            ++identical;
        }
        EXPECT_EQ(line.rfind("Created directory", 0), std::string::npos) << line;
    }
    // Without this count the loop would also pass on output that holds no comparison lines at all.
    EXPECT_EQ(identical, originals.size());
}

TEST(RoundTrip, EmptyFilesAndEmptyDirectoriesLeaveNoTrace) {
    TempDir dir;
    // Of the eight directories made here, only t, t/a and t/a/b have a file somewhere below them,
    // so only those three can be rebuilt from stored file names.
    fs::create_directories(dir / "t/a/empty1");
    fs::create_directories(dir / "t/a/b/c/d");
    fs::create_directories(dir / "t/only_empty/x");
    write_file(dir / "t/x", "top");
    write_file(dir / "t/e", "");
    write_file(dir / "t/a/b/y", "deep");
    // The bare format has no place for a directory (the trailer keeps empty ones).
    const RunResult c = run_vorlix(dir.path(), {"--bare", "-0", "arch", "t"});
    ASSERT_EQ(c.status, 0) << c.out;
    EXPECT_NE(c.out.find("Creating archive arch.vorlix with 3 file(s)...\n"), std::string::npos);
    // At level 0 an empty file adds no coded bytes, hence 0 -> 0.
    EXPECT_NE(c.out.find("t/e 0 -> 0           \n"), std::string::npos);

    fs::create_directory(dir / "out");
    const RunResult x = run_vorlix(dir.path(), {"-d", "arch.vorlix", "out"});
    ASSERT_EQ(x.status, 0) << x.out;
    EXPECT_NE(x.out.find("Extracting out/t/e 0 -> done        \n"), std::string::npos);
    EXPECT_EQ(files_under(dir / "out"), (std::set<std::string>{"t/x", "t/e", "t/a/b/y"}));
    EXPECT_EQ(directories_under(dir / "out"), (std::set<std::string>{"t", "t/a", "t/a/b"}));
    EXPECT_EQ(read_file(dir / "out/t/a/b/y"), "deep");
    EXPECT_EQ(read_file(dir / "out/t/e"), "");

    const RunResult again = run_vorlix(dir.path(), {"-d", "arch.vorlix", "out"});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("Comparing out/t/e 0 -> identical   \n"), std::string::npos) << again.out;
}

// An archive of only empty files has an empty coded stream at level 0.
TEST(RoundTrip, ArchiveOfOneEmptyFile) {
    TempDir dir;
    write_file(dir / "empty", "");
    ASSERT_EQ(run_vorlix(dir.path(), {"--bare", "-0", "arch", "empty"}).status, 0);
    // The whole archive is 21 bytes: 11 for the format line, 9 for the entry (size, tab, name,
    // line end) and the 0x1A that closes the header. The comparison is exact, so it depends on
    // --bare, which leaves the trailer out.
    EXPECT_EQ(read_file(dir / "arch.vorlix"), std::string("vorlix -0\r\n0\tempty\r\n\x1a"));
    // With the input still in place, the run below would compare instead of extract.
    fs::remove(dir / "empty");
    const RunResult x = run_vorlix(dir.path(), {"-d", "arch.vorlix"});
    EXPECT_EQ(x.status, 0);
    // No target is given, so the file goes to the current directory and is shown as ./empty. Only
    // the start of the output is matched, which leaves room for whatever is printed after it.
    EXPECT_EQ(x.out.rfind("Extracting 1 file(s) from arch.vorlix -0\nExtracting ./empty 0 -> done        \n", 0), 0u);
    EXPECT_TRUE(fs::exists(dir / "empty"));
    EXPECT_EQ(fs::file_size(dir / "empty"), 0u);
}

}  // namespace
}  // namespace vorlix::testing
