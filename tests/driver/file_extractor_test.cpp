// Extracting one file: which stored names are refused, and the creation of
// missing directories.
#include "driver/file_extractor.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/stream_text.hpp"
#include "e2e/vorlix_runner.hpp"

namespace vorlix {
namespace {

namespace fs = std::filesystem;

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

TEST(FileExtractor, CreatesMissingDirectoriesOutermostFirst) {
    testing::TempDir dir;
    fs::create_directory(dir / "have");
    MemoryLedger ledger;
    auto out = testing::stream_with("");
    const std::string base = dir.path().string();
    create_missing_directories(ledger, (base + "/have/new\\deeper/file").c_str(), out.get());
    EXPECT_EQ(testing::contents(out.get()),
              "Created directory " + base + "/have/new\n" + "Created directory " + base + "/have/new\\deeper\n");
    // "\\" separates too: on this system that names one directory inside "have".
    EXPECT_TRUE(fs::is_directory(dir / "have/new"));
    EXPECT_TRUE(fs::is_directory(dir / "have/new\\deeper"));
    EXPECT_FALSE(fs::exists(dir / "have/new\\deeper/file"));
}

}  // namespace
}  // namespace vorlix
