// SPDX-License-Identifier: MIT
// The stored-name rule: what extraction refuses, what compression removes
// in front of a name and refuses, and that the two sides agree.
#include "driver/stored_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorlix {
namespace {

// Windows builds also refuse what Windows would read otherwise (a ":",
// trailing dots): those cases differ by system.
#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// What extraction refuses to create below its target.
TEST(StoredNameRule, ExtractionRefusesNamesThatLeaveTheTarget) {
    struct Case {
        const char* name;
        bool unsafe;
    };
    const Case cases[] = {
        {"", true},
        {"/etc/passwd", true},
        {"\\windows", true},
        {"C:autoexec.bat", true},
        {"c:/x", true},
        {"..", true},
        {"../x", true},
        {"a/../../x", true},
        {"a\\..\\x", true},
        {"a/..", true},
        {"plain", false},
        {"dir/sub/file", false},
        {"..hidden", false},
        {"a/...", kWindows},
        {"a..b/c..", kWindows},
        {"./x", false},
        {"a:b", true},   // a drive letter and a colon
        {"1:x", kWindows},  // not a drive letter
        {"ab:c", kWindows},
    };
    for (const Case& c : cases) EXPECT_EQ(is_unsafe_name(c.name), c.unsafe) << '"' << c.name << '"';
}

// The stored-name rule, case by case: what is removed in front and what is
// refused.
TEST(StoredNameRule, RemovesLeadingRootsAndParentsAndRefusesTheRest) {
    struct Case {
        const char* name;
        size_t removed;
        bool refused;
    };
    const Case cases[] = {
        {"a/b", 0, false},
        {"./a", 0, false},
        {"../t.txt", 3, false},
        {"../../x/y", 6, false},
        {"/f", 1, false},
        {"//f", 2, false},
        {"/../f", 4, false},
        {"..a/b", 0, false},
        {"a..", 0, kWindows},
        {"...", 0, kWindows},
        {"a/.../b", 0, kWindows},
        {"a:b", 0, true},      // a drive
        {"/C:x", 1, true},     // a drive once the "/" has gone
        {"../z:", 3, true},
        {"1:x", 0, kWindows},  // not a letter: no drive
        {"ab:c", 0, kWindows},
        {"", 0, true},
        {"/", 1, true},
        {"..", 2, true},
        {"../", 3, true},
        {"a/../b", 0, true},
        {"a/..", 0, true},
        {"x\\y", 0, true},
        {"..\\x", 0, true},
        {"\\x", 0, true},
    };
    for (const Case& c : cases) {
        const StoredNameVerdict v = judge_stored_name(c.name);
        EXPECT_EQ(v.removed, c.removed) << c.name;
        EXPECT_EQ(v.refusal != nullptr, c.refused) << c.name;
    }
}

// Whatever the name, what compression would store is never a name that
// extraction refuses: every name of up to six characters over the bytes
// that matter to either side.
TEST(StoredNameRule, NeverStoresANameExtractionRefuses) {
    static constexpr char kAlphabet[] = {'/', '\\', '.', ':', 'C', 'x'};
    constexpr int kSymbols = sizeof kAlphabet;
    int stored = 0;
    for (int length = 0; length <= 6; ++length) {
        int total = 1;
        for (int k = 0; k < length; ++k) total *= kSymbols;
        for (int n = 0; n < total; ++n) {
            std::string name;
            for (int k = 0, v = n; k < length; ++k, v /= kSymbols) name += kAlphabet[v % kSymbols];
            const StoredNameVerdict verdict = judge_stored_name(name.c_str());
            ASSERT_LE(verdict.removed, name.size()) << name;
            if (verdict.refusal) continue;
            ++stored;
            EXPECT_FALSE(is_unsafe_name(name.c_str() + verdict.removed)) << name;
        }
    }
    EXPECT_GT(stored, 1000);  // the rule does not simply refuse everything
}

// The names Windows would read as something else than the file they name,
// component by component, and their neighbours that are plain files there.
TEST(StoredNameRule, WindowsReadsTheseNamesOtherwise) {
    struct Case {
        const char* name;
        bool refused;
    };
    const Case cases[] = {
        {"ab:c", true},            // an alternate data stream
        {"dir/x:$DATA", true},
        {"CON", true},             // devices, in any case, with or without an extension
        {"con.txt", true},
        {"sub/Nul", true},
        {"nul.tar.gz", true},
        {"AUX .txt", true},        // spaces before the extension are dropped
        {"prn/inner", true},       // a directory component counts too
        {"COM1", true},
        {"lpt9.log", true},
        {"COM\xC2\xB9", true},     // COM with a superscript one
        {"conin$", true},
        {"trail.", true},          // trailing dots and spaces are dropped
        {"sp ", true},
        {"dir./x", true},
        {"a<b", true},
        {"a>b", true},
        {"a\"b", true},
        {"a|b", true},
        {"a?b", true},
        {"a*b", true},
        {"tab\there", true},
        {"\x01", true},
        {"\x1f", true},
        {"GIT~1", true},           // what may be a short alias
        {"PROGRA~1/x", true},
        {"readme~2.txt", true},
        {"CONSOLE", false},
        {"icon", false},
        {"COM", false},
        {"COM0", false},
        {"LPT10", false},
        {"com1x", false},
        {"nul_", false},
        {".hidden", false},
        {"a.b.c", false},
        {"~tilde", false},
        {"long~name1", false},     // a base of more than 8 characters
        {"a~b", false},
        {"\x7f", false},
        {"\xC3\xA4.txt", false},     // UTF-8 letters are plain names
        {"dir/sub/file", false},
    };
    for (const Case& c : cases) EXPECT_EQ(windows_name_problem(c.name) != nullptr, c.refused) << '"' << c.name << '"';
}

// Windows builds apply the rule in both directions; other systems store and
// extract these names as they are.
TEST(StoredNameRule, WindowsBuildsRefuseWhatWindowsReadsOtherwise) {
    for (const char* name : {"con.txt", "trail.", "ab:c", "GIT~1", "a|b"}) {
#if defined(_WIN32)
        EXPECT_TRUE(is_unsafe_name(name)) << name;
        EXPECT_NE(judge_stored_name(name).refusal, nullptr) << name;
#else
        EXPECT_FALSE(is_unsafe_name(name)) << name;
        EXPECT_EQ(judge_stored_name(name).refusal, nullptr) << name;
#endif
    }
}

}  // namespace
}  // namespace vorlix
