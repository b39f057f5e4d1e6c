// SPDX-License-Identifier: MIT
// End-to-end: every name compression stores comes back from extraction, at
// the place the input had relative to its argument. Names extraction would
// refuse or read differently (leading "../" and "/", drives, "\", a name
// taken twice) are reported as the archive is made, never found out when it
// is extracted; links to nothing are reported; control bytes in names are
// printed escaped and the files still round-trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/vorlix_runner.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;

// The stored names of an archive's header, in order.
std::vector<std::string> stored_names(const std::string& archive) {
    std::vector<std::string> names;
    const size_t end = archive.find('\x1a');
    for (size_t at = archive.find("\r\n") + 2; at < end;) {
        const size_t line_end = archive.find("\r\n", at);
        names.push_back(archive.substr(archive.find('\t', at) + 1, line_end - archive.find('\t', at) - 1));
        at = line_end + 2;
    }
    return names;
}

std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines = lines_of(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(StoredNames, NamesExtractionWouldRefuseAreReportedWhenTheArchiveIsMade) {
    struct Case {
        const char* what;
        std::string run_in;  // below the fixture root
        std::vector<std::string> inputs;
        int status;
        std::vector<std::string> err;  // sorted
        // Stored name and the file (below the root) it must extract as.
        std::vector<std::pair<std::string, std::string>> stored;
    };
    const std::vector<Case> cases = {
        {"parent directory", "top/sub", {".."}, 0,
         {"..: leading \"../\" removed from the stored names"},
         {{"sub/s", "top/sub/s"}, {"t.txt", "top/t.txt"}}},
        {"drive-like names", "drives", {"C:", "q:"}, 1,
         {"C:: leading \"/\" removed from the stored names", "q:: stored name would be empty, skipping..."},
         {{"f", "drives/C:/f"}}},
        {"backslash", "", {"w"}, 1,
         {"w/x\\y: name holds \\, which extraction takes for a separator, skipping..."},
         {{"w/x", "w/x"}}},
        {"duplicate", "", {"a/b", "c/b"}, 1,
         {"c/b: stored name b is already taken by a/b (stored as b), skipping..."},
         {{"b", "a/b"}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directories(dir / "top/sub");
        write_file(dir / "top/t.txt", "top file");
        write_file(dir / "top/sub/s", "sub file");
        fs::create_directories(dir / "drives/C:");
        write_file(dir / "drives/C:/f", "in C:");
        write_file(dir / "drives/q:", "q");
        fs::create_directories(dir / "w");
        write_file(dir / "w/x\\y", "backslash");
        write_file(dir / "w/x", "plain x");
        fs::create_directories(dir / "a");
        fs::create_directories(dir / "c");
        write_file(dir / "a/b", "first b");
        write_file(dir / "c/b", "second b");
        fs::create_directory(dir / "out");

        std::vector<std::string> arguments{"-0", (dir / "x").string()};
        arguments.insert(arguments.end(), c.inputs.begin(), c.inputs.end());
        const RunResult r = run_vorlix(dir / c.run_in, arguments);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(sorted_lines(r.err), c.err) << c.what;
        const std::string archive = read_file(dir / "x.vorlix");
        std::vector<std::string> names = stored_names(archive), expected;
        for (const auto& s : c.stored) expected.push_back(s.first);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expected) << c.what;

        // Every name is accepted and every file comes back.
        const RunResult x = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
        EXPECT_EQ(x.status, 0) << c.what << "\n" << x.out << x.err;
        EXPECT_EQ(x.err, "") << c.what;
        for (const auto& [name, source] : c.stored)
            EXPECT_EQ(read_file(dir / "out" / name), read_file(dir / source)) << c.what << ": " << name;
    }
}

// A link to nothing inside an archived directory is reported; a link to a
// directory is followed, a loop is not entered twice, and the rest is
// archived.
TEST(StoredNames, LinksToNothingAreReported) {
    TempDir dir;
    fs::create_directories(dir / "t/real");
    write_file(dir / "t/real/inner", "inner");
    write_file(dir / "t/ok", "ok");
    fs::create_symlink("nowhere", dir / "t/dangling");
    fs::create_directory_symlink("real", dir / "t/linked");
    fs::create_directory_symlink("..", dir / "t/real/up");
    const RunResult r = run_vorlix(dir.path(), {"-0", "x", "t"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "t/dangling: dangling symbolic link, skipping...\n");
    std::vector<std::string> names = stored_names(read_file(dir / "x.vorlix"));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"t/linked/inner", "t/ok", "t/real/inner"}));
}

// A name holding an escape sequence is printed with its control bytes as
// \xHH, on every line that names it, and the file still round-trips.
TEST(StoredNames, ControlBytesInNamesArePrintedEscaped) {
    TempDir dir;
    const std::string name = "red\x1b[31mtext";
    const std::string shown = "red\\x1b[31mtext";
    fs::create_directories(dir / "t");
    write_file(dir / "t" / name, "coloured");
    write_file(dir / "t/bad\x1b\tname", "left out");
    const RunResult r = run_vorlix(dir.path(), {"-0", "x", "t"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("t/" + shown + " 8 -> "), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "t/bad\\x1b\\x09name: name holds CR, LF, TAB or 0x1A, skipping...\n");
    EXPECT_EQ(stored_names(read_file(dir / "x.vorlix")), std::vector<std::string>{"t/" + name});

    fs::create_directory(dir / "out");
    const RunResult x = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
    EXPECT_EQ(x.status, 0) << x.out << x.err;
    EXPECT_EQ(read_file(dir / "out/t" / name), "coloured");
}

}  // namespace
}  // namespace vorlix::testing
