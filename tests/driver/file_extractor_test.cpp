// SPDX-License-Identifier: MIT
// Extracting one file: which stored names are refused.
#include "driver/file_extractor.hpp"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(FileExtractor, RefusesNamesThatLeaveTheTarget) {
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
        {"a/...", false},
        {"a..b/c..", false},
        {"./x", false},
        {"a:b", true},   // a drive letter and a colon
        {"1:x", false},  // not a drive letter
        {"ab:c", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_unsafe_name(c.name), c.unsafe) << '"' << c.name << '"';
}

}  // namespace
}  // namespace vorlix
