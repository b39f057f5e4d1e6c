// SPDX-License-Identifier: MIT
// Option parsing and the archive-name rule that decides between compressing
// and extracting.
#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fatal_error.hpp"

namespace vorlix {
namespace {

TEST(RunSettings, ArchiveNamesEndInDotVorlixInAnyAsciiCase) {
    struct Case {
        const char* name;
        bool archive;
    };
    // The suffix needs something before it, so ".vorlix" alone is no archive, and it has to be the
    // very end of the name, dot included. The case with \xd6 puts a byte outside ASCII where the
    // "o" belongs: folding case must not make it match.
    const Case cases[] = {
        {"x.vorlix", true},     {"dir/A.VORLIX", true}, {"a.VoRlIx", true},  {".vorlix", false},
        {"a.vorlix.", false},   {"a_vorlix", false},    {"avorlix", false},  {"a.vorlixx", false},
        {"a.vorli", false},     {"a.v\xd6rlix", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(names_an_archive(c.name), c.archive) << c.name;
}

// "vorlix" and the arguments as an argument vector; the settings parsed
// from it point into it.
struct CommandLine {
    // All strings are in place before the first pointer is taken. Adding to text afterwards could
    // move the strings and leave argv dangling; a copy of this struct would likewise still point
    // into the original's text.
    explicit CommandLine(const std::vector<std::string>& arguments) : text{"vorlix"} {
        text.insert(text.end(), arguments.begin(), arguments.end());
        for (std::string& t : text) argv.push_back(t.data());
    }
    // The result is valid only as long as this object lives, so the tests keep the CommandLine in
    // a named variable beside the settings.
    RunSettings parse() { return parse_command_line(static_cast<int>(argv.size()), argv.data()); }

    std::vector<std::string> text;
    std::vector<char*> argv;
};

TEST(RunSettings, OnlyATwoCharacterFirstArgumentIsAnOption) {
    struct Case {
        std::vector<std::string> arguments;  // after the program name
        bool pause;
        bool extract;
        int level;
        int names;
    };
    // Without an option the level is 5. The pause stays on only for no argument or a single name:
    // "file" alone keeps it, while "a" with "-5" clears it although neither is taken as an option.
    const std::vector<Case> cases = {
        {{}, true, false, 5, 0},
        {{"file"}, true, false, 5, 1},
        {{"-3"}, false, false, 3, 0},
        {{"-0", "a", "b"}, false, false, 0, 2},
        {{"-d", "x"}, false, true, 5, 1},
        {{"-", "x"}, false, false, 5, 2},    // "-" alone is a name
        {{"-ab", "x"}, false, false, 5, 2},  // so is anything longer, unless it begins with "--"
        {{"a", "-5"}, false, false, 5, 2},   // options only come first
    };
    for (const Case& c : cases) {
        CommandLine line(c.arguments);
        const RunSettings s = line.parse();
        const std::vector<char*>& argv = line.argv;
        // The first case has no arguments, so there is no arguments[0] to label it with.
        const std::string what = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(s.pause, c.pause) << what;
        EXPECT_EQ(s.extract, c.extract) << what;
        EXPECT_EQ(s.level, c.level) << what;
        // A wrong count has to stop the test here, because the next check uses the count as an
        // index into names.
        ASSERT_EQ(s.name_count, c.names) << what;
        // This compares pointers, not text: the last name must be the very argv element, not an
        // equal copy. With no names, argv.back() would be the program name or the option, so the
        // check is skipped.
        if (c.names > 0) {
            EXPECT_EQ(s.names[c.names - 1], argv.back()) << what;
        }
    }
}

// -l, -h, and exactly --help or --version as the first argument; each
// clears the pause. Anything else beginning with "--" is refused (below).
TEST(RunSettings, ListHelpAndVersionRequests) {
    struct Case {
        std::vector<std::string> arguments;
        bool list, help, version, pause;
        int names;
    };
    // A request does not swallow what follows it: "x" after "--version" still counts as a name.
    // Each case needs at least one argument, since the checks below label themselves with
    // arguments[0].
    const std::vector<Case> cases = {
        {{"-l", "x.vorlix"}, true, false, false, false, 1},
        {{"-h"}, false, true, false, false, 0},
        {{"--help"}, false, true, false, false, 0},
        {{"--version", "x"}, false, false, true, false, 1},
        {{"x", "--help"}, false, false, false, false, 2},  // only the first argument is an option
    };
    for (const Case& c : cases) {
        CommandLine line(c.arguments);
        const RunSettings s = line.parse();
        EXPECT_EQ(s.list, c.list) << c.arguments[0];
        EXPECT_EQ(s.help, c.help) << c.arguments[0];
        EXPECT_EQ(s.version, c.version) << c.arguments[0];
        EXPECT_EQ(s.pause, c.pause) << c.arguments[0];
        EXPECT_EQ(s.name_count, c.names) << c.arguments[0];
        // Listing is a mode of its own: "-l" with an archive name must not turn extraction on as
        // well.
        EXPECT_FALSE(s.extract) << c.arguments[0];
    }
}

TEST(RunSettings, UnknownOptionsEndTheRun) {
    // Long options match as a whole, so a longer word, a shortened one and one with "=x" attached
    // are all refused. Letters are case-sensitive: "-D" is not "-d".
    for (const char* option : {"-x", "-D", "--", "--bogus", "--versions", "--hel", "--help=x"}) {
        std::string program = "vorlix", text = option;
        // The parser takes mutable char pointers, so the option is copied into a string instead of
        // passing the literal.
        char* argv[] = {program.data(), text.data()};
        try {
            parse_command_line(2, argv);
            // Reached only when the parser returns; refusing an option means throwing FatalError.
            ADD_FAILURE() << option;
        } catch (const FatalError& e) {
            EXPECT_EQ(e.text, "Valid options are -0 through -9, -d, -l, -t, -h, --help, --version and --bare\n\n");
            EXPECT_EQ(e.stream, MessageStream::OUT);
            EXPECT_EQ(e.code, Result::BAD_ARGUMENT);
        }
    }
}

// A leading --threads=N is taken off before the rest is read, which then
// means what it means without it.
TEST(RunSettings, ALeadingThreadCount) {
    struct Case {
        std::vector<std::string> arguments;
        int threads;
        int level;
        bool extract;
        int name_count;
    };
    // A count of 0 stands for none given, as in the case where "--threads=2" comes second and is a
    // name. A leading zero is accepted, so "02" gives 2. "--bare" and the thread count may come in
    // either order, and the option after them still counts as the first: "-3" there sets level 3.
    const std::vector<Case> cases = {
        {{"--threads=1", "-5", "a", "b"}, 1, 5, false, 2},
        {{"--threads=4", "a"}, 4, 5, false, 1},
        {{"--threads=64", "-d", "x.vorlix"}, 64, 5, true, 1},
        {{"--threads=02", "-1", "a"}, 2, 1, false, 1},
        {{"-5", "--threads=2"}, 0, 5, false, 1},  // not leading: a name
        {{"--threads=2", "--bare", "-3", "a"}, 2, 3, false, 1},
        {{"--bare", "--threads=3", "-d", "x.vorlix"}, 3, 5, true, 1},
    };
    for (const Case& c : cases) {
        CommandLine line(c.arguments);
        const RunSettings s = line.parse();
        EXPECT_EQ(s.threads, c.threads) << c.arguments[0];
        EXPECT_EQ(s.level, c.level) << c.arguments[0];
        EXPECT_EQ(s.extract, c.extract) << c.arguments[0];
        EXPECT_EQ(s.name_count, c.name_count) << c.arguments[0];
    }
    // 0 and 65 lie just outside the range. A missing number, a trailing letter and either sign are
    // refused too, even "+2", whose value would fit. The last has twenty digits, more than 64 bits
    // hold, and must be refused rather than wrap round to some smaller count.
    for (const char* bad : {"--threads=0", "--threads=65", "--threads=", "--threads=2x", "--threads=-1", "--threads=+2",
                            "--threads=99999999999999999999"}) {
        CommandLine line({bad, "a"});
        try {
            line.parse();
            ADD_FAILURE() << bad;
        } catch (const FatalError& e) {
            EXPECT_EQ(e.text, "Valid thread counts are 1 through 64\n") << bad;
            EXPECT_EQ(e.code, Result::BAD_ARGUMENT) << bad;
        }
    }
}

}  // namespace
}  // namespace vorlix
