// SPDX-License-Identifier: MIT
// End-to-end: every name compression stores comes back from extraction, at
// the place the input had relative to its argument. Names extraction would
// refuse or read differently (leading "../" and "/", drives, "\", a name
// taken twice) are reported as the archive is made, never found out when it
// is extracted; links to nothing are reported; control bytes in names are
// printed escaped and the files still round-trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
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
#if defined(_WIN32)
    GTEST_SKIP() << "files named C:, q: and x\\y cannot exist on Windows (there C: is a drive)";
#endif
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
// directory is followed, but each directory is archived once, under the
// first path the walk meets it by (the system's listing order decides
// which); the other path and the loop back up are reported and not entered.
TEST(StoredNames, LinksToNothingAreReported) {
    VORLIX_SKIP_WITHOUT_SYMBOLIC_LINKS();
    TempDir dir;
    fs::create_directories(dir / "t/real");
    write_file(dir / "t/real/inner", "inner");
    write_file(dir / "t/ok", "ok");
    fs::create_symlink("nowhere", dir / "t/dangling");
    fs::create_directory_symlink("real", dir / "t/linked");
    fs::create_directory_symlink("..", dir / "t/real/up");
    const RunResult r = run_vorlix(dir.path(), {"-0", "x", "t"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    std::vector<std::string> names = stored_names(read_file(dir / "x.vorlix"));
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u) << r.err;
    const std::string first = names[0] == "t/linked/inner" ? "t/linked" : "t/real";
    const std::string second = first == "t/real" ? "t/linked" : "t/real";
    std::vector<std::string> expected_names = {first + "/inner", "t/ok"};
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(names, expected_names);
    std::vector<std::string> err = lines_of(r.err);
    std::sort(err.begin(), err.end());
    std::vector<std::string> expected_err = {
        "t/dangling: dangling symbolic link, skipping...",
        first + "/up: the directory t is archived already; not entered again",
        second + ": the directory " + first + " is archived already; not entered again",
    };
    std::sort(expected_err.begin(), expected_err.end());
    EXPECT_EQ(err, expected_err);
}

// Nine directories, each with a file and a link to every other one: there
// are some 10^6 paths through this graph, and every one used to be archived.
// Each directory is archived once, under the first path that meets it, each
// of the 72 links is either that path or gets its line, and nothing else is
// stored: 9 files, in a run of bounded time (the runner's alarm) and memory.
TEST(StoredNames, AGraphOfLinksArchivesEachDirectoryOnce) {
    VORLIX_SKIP_WITHOUT_SYMBOLIC_LINKS();
    TempDir dir;
    for (int i = 1; i <= 9; ++i) {
        fs::create_directories(dir / "t" / ("d" + std::to_string(i)));
        write_file(dir / "t" / ("d" + std::to_string(i)) / "f", std::to_string(i) + "\n");
    }
    for (int i = 1; i <= 9; ++i)
        for (int j = 1; j <= 9; ++j)
            if (i != j)
                fs::create_directory_symlink("../d" + std::to_string(j),
                                             dir / "t" / ("d" + std::to_string(i)) / ("l" + std::to_string(j)));
    RunOptions limited;
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer reserves far more address space
    if (!runs_under_emulator()) limited.address_space_limit = 512L << 20;
#endif
    const RunResult r = run_vorlix(dir.path(), {"-1", "x", "t"}, limited);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> names = stored_names(read_file(dir / "x.vorlix"));
    ASSERT_EQ(names.size(), 9u) << r.err;
    // Each file once: the contents name the directory.
    std::set<std::string> contents;
    fs::create_directory(dir / "out");
    ASSERT_EQ(run_vorlix(dir.path(), {"-d", "x.vorlix", "out"}).status, 0);
    for (const std::string& name : names) contents.insert(read_file(dir / "out" / name));
    EXPECT_EQ(contents.size(), 9u);
    // 81 paths lead to d1..d9 (each one's own and 8 links); one per
    // directory is taken, and each of the other 72 gets its line, naming the
    // path the directory was archived under.
    const std::vector<std::string> refused = lines_of(r.err);
    EXPECT_EQ(refused.size(), 72u) << r.err;
    std::set<std::string> paths;
    for (const std::string& line : refused) {
        const size_t colon = line.find(": the directory t/");
        ASSERT_NE(colon, std::string::npos) << line;
        EXPECT_TRUE(line.ends_with(" is archived already; not entered again")) << line;
        paths.insert(line.substr(0, colon));
    }
    EXPECT_EQ(paths.size(), 72u);
}

// A name holding an escape sequence is printed with its control bytes as
// \xHH, on every line that names it, and the file still round-trips.
TEST(StoredNames, ControlBytesInNamesArePrintedEscaped) {
#if defined(_WIN32)
    GTEST_SKIP() << "names with control bytes are refused on Windows (a table of PortableNames covers them)";
#endif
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

// Every message and listing shows a name with its controls escaped: C0,
// DEL, C1 (raw and in UTF-8) and the bidirectional controls. The names still
// round-trip as they are.
TEST(StoredNames, EveryMessageAndListingEscapesControls) {
#if defined(_WIN32)
    GTEST_SKIP() << "names with control bytes are refused on Windows (a table of PortableNames covers them)";
#endif
    struct Case {
        std::string name;
        std::string shown;
        std::string raw;  // what must not reach the output
    };
    const Case cases[] = {
        {"esc\x1b[2J", "esc\\x1b[2J", "\x1b"},
        {"csi\x9b" "2J", "csi\\x9b2J", "\x9b"},
        {"c1\xc2\x9b" "2J", "c1\\xc2\\x9b2J", "\xc2\x9b"},
        {"rlo\xe2\x80\xaetxt.exe", "rlo\\xe2\\x80\\xaetxt.exe", "\xe2\x80\xae"},
        {"lri\xe2\x81\xa6x", "lri\\xe2\\x81\\xa6x", "\xe2\x81\xa6"},
        {"caf\xc3\xa9", "caf\xc3\xa9", ""},
    };
    TempDir dir;
    fs::create_directories(dir / "t");
    for (const Case& c : cases) write_file(dir / "t" / c.name, "x");
    const RunResult made = run_vorlix(dir.path(), {"-0", "x", "t"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    const RunResult listing = run_vorlix(dir.path(), {"-l", "x.vorlix"});
    fs::create_directory(dir / "out");
    const RunResult extracted = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
    ASSERT_EQ(extracted.status, 0) << extracted.out << extracted.err;
    const RunResult compared = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
    for (const Case& c : cases) {
        EXPECT_NE(made.out.find("\nt/" + c.shown + " 1 -> "), std::string::npos) << c.shown << "\n" << made.out;
        // Size, then the permission bits and time the trailer keeps, then the name.
        EXPECT_NE(listing.out.find(" t/" + c.shown + "\n"), std::string::npos) << c.shown << listing.out;
        EXPECT_NE(extracted.out.find("Extracting out/t/" + c.shown + " 1 -> done"), std::string::npos) << c.shown;
        EXPECT_NE(compared.out.find("Comparing out/t/" + c.shown + " 1 -> identical"), std::string::npos) << c.shown;
        if (!c.raw.empty()) {
            for (const RunResult* r : {&made, &listing, &extracted, &compared})
                EXPECT_EQ((r->out + r->err).find(c.raw), std::string::npos) << c.shown;
        }
        EXPECT_EQ(read_file(dir / "out/t" / c.name), "x") << c.shown;
    }
}

}  // namespace
}  // namespace vorlix::testing
