// SPDX-License-Identifier: MIT
// End-to-end: names on every system. Names are UTF-8 in the archive and
// inside the program whatever the system's own form (Windows' is UTF-16);
// a tree of directories and such names comes back as it went in; an archive
// is rebuilt over an older one; and on Windows the names Windows would read
// as something else (devices, streams, dropped trailing characters, short
// aliases) are refused, names that differ only in case are one file, and a
// path longer than Windows' old 260-character limit still works.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/vorlix_runner.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

fs::path utf8_path(const std::string& name) { return fs::path(std::u8string(name.begin(), name.end())); }

TEST(PortableNames, ATreeWithNonAsciiNamesIsStoredInUtf8AndComesBack) {
    TempDir dir;
    const std::map<std::string, std::string> files = {
        {"t/\xC3\xA4.txt", "a umlaut"},                                   // ä.txt
        {"t/\xE6\x97\xA5\xE6\x9C\xAC/\xE8\xAA\x9E.txt", "nihongo"},       // 日本/語.txt
        {"t/sub/deeper/plain", "plain"},
    };
    for (const auto& [name, bytes] : files) {
        fs::create_directories((dir.path() / utf8_path(name)).parent_path());
        write_file(dir.path() / utf8_path(name), bytes);
    }
    const RunResult made = run_vorlix(dir.path(), {"-1", "arc", "t"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    const std::string archive = read_file(dir / "arc.vorlix");
    for (const auto& [name, bytes] : files) EXPECT_NE(archive.find(name), std::string::npos) << name;

    fs::create_directories(dir / "out");
    const RunResult back = run_vorlix(dir.path(), {"-d", "arc.vorlix", "out"});
    ASSERT_EQ(back.status, 0) << back.out << back.err;
    std::map<std::string, std::string> expected = {{"t", "dir"}, {"t/sub", "dir"}, {"t/sub/deeper", "dir"},
                                                   {"t/\xE6\x97\xA5\xE6\x9C\xAC", "dir"}};
    expected.insert(files.begin(), files.end());
    EXPECT_EQ(tree_of(dir / "out"), expected);
}

TEST(PortableNames, AnArchiveIsRebuiltOverAnOlderOne) {
    TempDir dir;
    write_file(dir / "f", "first contents");
    ASSERT_EQ(run_vorlix(dir.path(), {"-1", "a", "f"}).status, 0);
    write_file(dir / "f", "second, longer contents");
    const RunResult again = run_vorlix(dir.path(), {"-1", "a", "f"});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    fs::create_directories(dir / "out");
    ASSERT_EQ(run_vorlix(dir.path(), {"-d", "a.vorlix", "out"}).status, 0);
    EXPECT_EQ(read_file(dir / "out/f"), "second, longer contents");
    // No temporary archive is left beside it.
    EXPECT_EQ(tree_of(dir.path()).size(), 4u);  // a.vorlix, f, out, out/f
}

// Each name Windows would read as another file (or as a device) is refused
// there and written nowhere, and the file after it still extracts; other
// systems write them as named.
TEST(PortableNames, NamesWindowsReadsOtherwiseAreRefusedThere) {
    const char* const names[] = {"ab:c",    "con.txt", "NUL",     "aux",    "Com1.log", "lpt9",   "prn.tar.gz",
                                 "trail.",  "sp ",     "a<b",     "a>b",    "a\"b",     "a|b",    "a?b",
                                 "a*b",     "ctl\x01x",  "GIT~1",   "dir/con", "PROGRA~1/x"};
    for (const char* name : names) {
        TempDir dir;
        write_file(dir / "x.vorlix", level0_archive({{name, "bad"}, {"ok", "good"}}));
        fs::create_directories(dir / "out");
        const RunResult r = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
        EXPECT_EQ(read_file(dir / "out/ok"), "good") << name;
        if (kWindows) {
            EXPECT_EQ(r.status, 1) << name << r.out << r.err;
            EXPECT_NE(r.err.find("not written"), std::string::npos) << name << r.err;
            EXPECT_EQ(tree_of(dir / "out"), (std::map<std::string, std::string>{{"ok", "good"}})) << name;
        } else {
            EXPECT_EQ(r.status, 0) << name << r.out << r.err;
            EXPECT_EQ(read_file(dir / "out" / name), "bad") << name;
        }
    }
}

// On Windows README and readme are one file: the second is compared with the
// first (and differs), as a second file of the same name would be.
TEST(PortableNames, NamesThatDifferOnlyInCaseAreOneFileOnWindows) {
    TempDir dir;
    write_file(dir / "x.vorlix", level0_archive({{"README", "upper"}, {"readme", "lower"}}));
    fs::create_directories(dir / "out");
    const RunResult r = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
    if (kWindows) {
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(tree_of(dir / "out"), (std::map<std::string, std::string>{{"README", "upper"}}));
    } else {
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(tree_of(dir / "out"), (std::map<std::string, std::string>{{"README", "upper"}, {"readme", "lower"}}));
    }
}

// A `\` in an argument is a separator on Windows, as `/` is, in the names
// to archive, the archive's name and the target of an extraction alike: the
// names are stored, and every path is printed, with `/` (a mix such as
// out\deeper/sub would be neither the user's form nor the program's).
// Elsewhere the archive's name is taken as given, `\` and all.
TEST(PortableNames, ABackslashInAnArgumentIsASeparatorOnWindowsOnly) {
    TempDir dir;
    if (kWindows) {
        // A name is stored from the argument's own last component on.
        fs::create_directories(dir / "in/sub/deeper");
        write_file(dir / "in/sub/deeper/f", "through backslashes");
        write_file(dir / "in/g", "beside it");
        fs::create_directories(dir / "arcs");
        const RunResult made = run_vorlix(dir.path(), {"-1", "arcs\\both", "in\\sub", "in\\g"});
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        EXPECT_NE(made.out.find("Creating archive arcs/both.vorlix with 2 file(s)...\n"), std::string::npos)
            << made.out;
        EXPECT_EQ(made.out.find('\\'), std::string::npos) << made.out;
        const std::string archive = read_file(dir / "arcs/both.vorlix");
        EXPECT_NE(archive.find("sub/deeper/f"), std::string::npos);
        fs::create_directories(dir / "out/deeper");
        const RunResult back = run_vorlix(dir.path(), {"-d", "arcs\\both.vorlix", "out\\deeper"});
        ASSERT_EQ(back.status, 0) << back.out << back.err;
        EXPECT_NE(back.out.find("Extracting out/deeper/sub/deeper/f "), std::string::npos) << back.out;
        EXPECT_EQ(back.out.find('\\'), std::string::npos) << back.out;
        EXPECT_EQ(tree_of(dir / "out/deeper"), (std::map<std::string, std::string>{{"sub", "dir"},
                                                                                  {"sub/deeper", "dir"},
                                                                                  {"sub/deeper/f", "through backslashes"},
                                                                                  {"g", "beside it"}}));
    } else {
        write_file(dir / "f", "data");
        const RunResult r = run_vorlix(dir.path(), {"-1", "back\\slash", "f"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(fs::is_regular_file(dir / "back\\slash.vorlix"));
    }
}

// A path of more than 260 characters, made, archived and extracted.
TEST(PortableNames, APathLongerThan260CharactersWorks) {
    TempDir dir;
    const std::string name = "long/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(80, 'c');
    ASSERT_GT((dir.path() / name).generic_string().size(), 260u);
    fs::create_directories(dir.path() / fs::path(name).parent_path());
    write_file(dir / name, "deep");
    const RunResult made = run_vorlix(dir.path(), {"-0", "l", "long"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    fs::create_directories(dir / "out");
    const RunResult back = run_vorlix(dir.path(), {"-d", "l.vorlix", "out"});
    ASSERT_EQ(back.status, 0) << back.out << back.err;
    EXPECT_EQ(read_file(dir / "out" / name), "deep");
}

}  // namespace
}  // namespace vorlix::testing
