// SPDX-License-Identifier: MIT
// End-to-end: stored names come from the archive, that is from outside, and
// the target may hold anything. Names that would leave the target, and
// symbolic links planted below it, must write nothing outside it and read
// nothing outside it; the files after them must still extract; and a name's
// control bytes never reach the terminal raw.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/vorlix_runner.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;

TEST(UnsafeNames, NamesLeavingTheTargetAreNotWritten) {
    TempDir dir;
    fs::create_directories(dir / "work/out");
    const std::string absolute = (dir / "absolute_victim").string();
    const std::vector<Source> files = {
        {"../escaped", "bad1"},
        {absolute, "bad2"},
        {"sub/../../escaped2", "bad3"},
        {"..\\escaped3", "bad4"},
        {"C:drive", "bad5"},
        {"sub/ok", "good"},
    };
    write_file(dir / "work/x.vorlix", level0_archive(files));

    struct Target {
        std::vector<std::string> arguments;
        std::string prefix;
    };
    // Into a given directory, and with names used exactly as stored.
    const std::vector<Target> targets = {{{"-d", "x.vorlix", "out"}, "out/"}, {{"-d", "x.vorlix", ""}, ""}};
    for (const Target& t : targets) {
        const RunResult r = run_vorlix(dir / "work", t.arguments);
        EXPECT_EQ(r.status, 1) << t.prefix;
        std::string expected_out = "Extracting 6 file(s) from x.vorlix -0\n";
        std::string expected_err;
        for (size_t k = 0; k + 1 < files.size(); ++k) {
            const std::string path = t.prefix + files[k].name;
            expected_out += "Skipping " + path + " 4 -> not extracted\n";
            expected_err += path + ": unsafe name (empty, absolute or with a .. component), not written\n";
        }
        expected_out += "Created directory " + t.prefix + "sub\n" + "Extracting " + t.prefix + "sub/ok 4 -> done        \n";
        EXPECT_EQ(r.out.substr(0, expected_out.size()), expected_out) << t.prefix;
        EXPECT_EQ(r.err, expected_err) << t.prefix;
        EXPECT_EQ(read_file(dir / "work" / t.prefix / "sub/ok"), "good");
        fs::remove_all(dir / "work" / t.prefix / "sub");
    }
    EXPECT_EQ(tree_of(dir.path()), (std::map<std::string, std::string>{
                                       {"work", "dir"}, {"work/out", "dir"}, {"work/x.vorlix", level0_archive(files)}}));
}

// Links planted below the target, for writing and for comparing: to
// directories and to files, relative, absolute and dangling, at the first
// component, deeper, and at the file itself; with "/" or "\" between
// components; below a given target, below the archive's own directory, with
// names used as stored, and after a drive prefix. Each file behind a link is
// reported and skipped (its bytes decoded and dropped, status 1), the next
// file still extracts, and nothing changes but that file.
TEST(UnsafeNames, PlantedLinksAreNeverFollowed) {
    VORLIX_SKIP_WITHOUT_SYMBOLIC_LINKS();
    struct Case {
        const char* what;
        std::string link;       // where the link is planted, relative to the test directory
        std::string points_to;  // its target; a leading "/" is made absolute inside the test directory
        std::string archive;    // the archive's name
        std::vector<std::string> arguments;  // after "-d" and the archive name
        std::string prefix;     // of every path printed
        std::vector<Source> refused;
        std::string shown_link;  // the link as printed, after the prefix
    };
    const std::vector<Case> cases = {
        {"directory, relative (writing)", "T/sub", "../outside", "a.vorlix", {"T"}, "T/",
         {{"sub/pwned", "XYZ"}, {"sub/new/p2", "XYZ"}}, "sub"},
        {"directory, absolute (comparing an identical file)", "T/sub", "/outside", "a.vorlix", {"T"}, "T/",
         {{"sub/kept", "kept"}}, "sub"},
        {"directory, dangling", "T/sub", "../nowhere", "a.vorlix", {"T"}, "T/", {{"sub/x", "XYZ"}}, "sub"},
        {"deeper directory", "T/real/inner", "../../outside", "a.vorlix", {"T"}, "T/", {{"real/inner/pwned", "XYZ"}},
         "real/inner"},
        {"\\ between components", "T/real/inner", "../../outside", "a.vorlix", {"T"}, "T/",
         {{"real\\inner\\kept", "kept"}}, "real\\inner"},
        {"file, relative (comparing an identical file)", "T/f", "../secret", "a.vorlix", {"T"}, "T/",
         {{"f", "secret bytes"}}, "f"},
        {"file, absolute (comparing a different file)", "T/f", "/secret", "a.vorlix", {"T"}, "T/",
         {{"f", "other bytes!"}}, "f"},
        {"file, dangling (writing)", "T/f", "../victim", "a.vorlix", {"T"}, "T/", {{"f", "payload"}}, "f"},
        {"below the archive's own directory", "T/sub", "../outside", "T/a.vorlix", {}, "T/", {{"sub/pwned", "XYZ"}},
         "sub"},
        {"names used as stored", "sub", "outside", "a.vorlix", {""}, "", {{"sub/pwned", "XYZ"}}, "sub"},
        {"after a drive prefix", "C:sub", "outside", "C:a.vorlix", {}, "C:", {{"sub/pwned", "XYZ"}}, "sub"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directories(dir / "T/real");
        fs::create_directory(dir / "outside");
        write_file(dir / "outside/kept", "kept");
        write_file(dir / "secret", "secret bytes");
        fs::create_symlink(c.points_to[0] == '/' ? (dir.path() / c.points_to.substr(1)).string() : c.points_to,
                           dir / c.link);
        std::vector<Source> files = c.refused;
        files.push_back({"after", "ok"});
        write_file(dir / c.archive, level0_archive(files));
        const auto before = tree_of(dir.path());

        std::vector<std::string> arguments = {"-d", c.archive};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult r = run_vorlix(dir.path(), arguments);
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out << r.err;
        std::string expected_out = "Extracting " + std::to_string(files.size()) + " file(s) from " + c.archive + " -0\n";
        std::string expected_err;
        for (const Source& f : c.refused) {
            const std::string path = c.prefix + f.name;
            expected_out += "Skipping " + path + " " + std::to_string(f.bytes.size()) + " -> not extracted\n";
            expected_err += path + ": symbolic link in the way at " + c.prefix + c.shown_link + ", not followed\n";
        }
        expected_out += "Extracting " + c.prefix + "after 2 -> done        \n";
        EXPECT_EQ(r.out.substr(0, expected_out.size()), expected_out) << c.what;
        EXPECT_TRUE(ends_with_report(r.out)) << c.what;
        EXPECT_EQ(r.err, expected_err) << c.what;

        auto expected = before;
        const std::string after = (c.prefix.empty() || c.prefix == "C:" ? c.prefix : "T/") + "after";
        expected[after] = "ok";
        EXPECT_EQ(tree_of(dir.path()), expected) << c.what;
    }
}

// A name holding control bytes (an escape sequence, a newline that could
// forge a line of the report, DEL) is shown with each of them as \xHH, in
// every message; the file itself gets the name as stored.
TEST(UnsafeNames, ControlBytesInNamesAreShownEscaped) {
    VORLIX_SKIP_WITHOUT_SYMBOLIC_LINKS();
    TempDir dir;
    const std::string evil = "e\x1b[2Jvil\x7f";
    const std::string shown = "e\\x1b[2Jvil\\x7f";
    fs::create_directory(dir / "T");
    fs::create_symlink("..", dir / ("T/link\x1b]0;x\x07"));
    const std::vector<Source> files = {
        {"dir\x1b[31m/" + evil, "red"},                  // created, with its directory
        {"link\x1b]0;x\x07/f", "ab"},                    // behind a link
        {"..\x0b/../up", "c"},                           // unsafe
    };
    write_file(dir / "x.vorlix", level0_archive(files));
    const RunResult r = run_vorlix(dir.path(), {"-d", "x.vorlix", "T"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string expected_out = "Extracting 3 file(s) from x.vorlix -0\n"
                                     "Created directory T/dir\\x1b[31m\n"
                                     "Extracting T/dir\\x1b[31m/" + shown + " 3 -> done        \n"
                                     "Skipping T/link\\x1b]0;x\\x07/f 2 -> not extracted\n"
                                     "Skipping T/..\\x0b/../up 1 -> not extracted\n";
    EXPECT_EQ(r.out.substr(0, expected_out.size()), expected_out);
    EXPECT_EQ(r.err, "T/link\\x1b]0;x\\x07/f: symbolic link in the way at T/link\\x1b]0;x\\x07, not followed\n"
                     "T/..\\x0b/../up: unsafe name (empty, absolute or with a .. component), not written\n");
    EXPECT_EQ(read_file(dir / "T" / ("dir\x1b[31m/" + evil)), "red");
    for (const std::string& text : {r.out, r.err})
        for (const char c : text) EXPECT_FALSE(c == '\x1b' || c == '\x07' || c == '\x0b' || c == '\x7f');
}

}  // namespace
}  // namespace vorlix::testing
