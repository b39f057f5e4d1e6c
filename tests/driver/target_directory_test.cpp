// SPDX-License-Identifier: MIT
// The target directory: stored names resolved one component at a time from
// the target's descriptor. Links planted below the target (to directories
// and to files, relative, absolute and dangling, at the first component and
// deeper) stop both the comparison and the creation, and report where they
// are; nothing outside the target is read or changed. The target itself is
// opened as named, and created when missing.
#include "driver/target_directory.hpp"

#include <gtest/gtest.h>

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/vorlix_runner.hpp"
#include "support/captured_output.hpp"

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using Outcome = TargetDirectory::Outcome;

class TargetDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        VORLIX_SKIP_WITHOUT_SYMBOLIC_LINKS();
        fs::create_directories(dir / "T/real");
        fs::create_directories(dir / "outside");
        testing::write_file(dir / "outside/kept", "kept");
        testing::write_file(dir / "secret", "secret bytes");
        testing::write_file(dir / "T/real/plain", "plain");
        fs::create_symlink("../outside", dir / "T/rel");
        fs::create_symlink(dir / "outside", dir / "T/abs");
        fs::create_symlink("../nowhere", dir / "T/dangling");
        fs::create_symlink("../secret", dir / "T/file_rel");
        fs::create_symlink(dir / "secret", dir / "T/file_abs");
        fs::create_symlink("../gone", dir / "T/file_dangling");
        fs::create_symlink("../../outside", dir / "T/real/deep");
    }
    std::string prefix() const { return (dir / "T").string() + "/"; }

    testing::TempDir dir;
};

TEST_F(TargetDirectoryTest, LinksBelowTheTargetAreNeverFollowed) {
    struct Case {
        const char* name;
        Outcome existing;  // open_existing
        Outcome created;   // create, after open_existing found nothing to compare
        std::string link;  // where the link is, after the prefix
    };
    const Case cases[] = {
        {"rel/x", Outcome::LINK, Outcome::LINK, "rel"},
        {"rel/new/y", Outcome::LINK, Outcome::LINK, "rel"},
        {"abs/kept", Outcome::LINK, Outcome::LINK, "abs"},
        {"dangling/x", Outcome::LINK, Outcome::LINK, "dangling"},
        {"file_rel", Outcome::LINK, Outcome::LINK, "file_rel"},
        {"file_abs", Outcome::LINK, Outcome::LINK, "file_abs"},
        {"file_dangling", Outcome::LINK, Outcome::LINK, "file_dangling"},
        {"real/deep/kept", Outcome::LINK, Outcome::LINK, "real/deep"},
        {"real\\deep\\x", Outcome::LINK, Outcome::LINK, "real\\deep"},  // "\" separates too
        {"real/deep", Outcome::LINK, Outcome::LINK, "real/deep"},
    };
    const auto before = testing::tree_of(dir.path());
    for (const Case& c : cases) {
        testing::CapturedOutput out;
        TargetDirectory target(prefix().c_str(), out.get());
        const TargetDirectory::Result e = target.open_existing(c.name);
        EXPECT_EQ(e.outcome, c.existing) << c.name;
        EXPECT_EQ(e.file, nullptr) << c.name;
        const TargetDirectory::Result r = target.create(c.name);
        EXPECT_EQ(r.outcome, c.created) << c.name;
        EXPECT_EQ(r.file, nullptr) << c.name;
        EXPECT_EQ((prefix() + c.name).substr(0, r.link_length), prefix() + c.link) << c.name;
        EXPECT_EQ(out.text(), "") << c.name << ": no directory was made";
    }
    EXPECT_EQ(testing::tree_of(dir.path()), before);
}

TEST_F(TargetDirectoryTest, ComparesAndCreatesInsideTheTarget) {
    testing::CapturedOutput out;
    TargetDirectory target(prefix().c_str(), out.get());
    TargetDirectory::Result plain = target.open_existing("real/plain");
    ASSERT_EQ(plain.outcome, Outcome::OPENED);
    char bytes[8] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, plain.file), 5u);
    EXPECT_STREQ(bytes, "plain");
    std::fclose(plain.file);

    struct Case {
        const char* name;
        Outcome existing;
        Outcome created;
        int error;  // of a failed creation
    };
    const Case cases[] = {
        {"real/plain", Outcome::OPENED, Outcome::FAILED, EEXIST},  // never overwritten
        {"real/new/sub/f", Outcome::ABSENT, Outcome::OPENED, 0},
        {"real/new\\g", Outcome::ABSENT, Outcome::OPENED, 0},      // the directory made just before
        {"a//b", Outcome::ABSENT, Outcome::OPENED, 0},             // empty and "." components stay put
        {"./c", Outcome::ABSENT, Outcome::OPENED, 0},
        {"real/plain/x", Outcome::ABSENT, Outcome::FAILED, ENOTDIR},
        {"real", Outcome::ABSENT, Outcome::FAILED, EEXIST},        // a directory is not compared
        {"ends/", Outcome::ABSENT, Outcome::FAILED, EISDIR},
        {"x/../y", Outcome::ABSENT, Outcome::FAILED, EPERM},       // ".." is never walked
    };
    for (const Case& c : cases) {
        const TargetDirectory::Result e = target.open_existing(c.name);
        EXPECT_EQ(e.outcome, c.existing) << c.name;
        if (e.file) std::fclose(e.file);
        const TargetDirectory::Result r = target.create(c.name);
        EXPECT_EQ(r.outcome, c.created) << c.name;
        if (r.file) {
            std::fputs(c.name, r.file);
            std::fclose(r.file);
            EXPECT_EQ(target.complete(), 0) << c.name;
        }
        if (c.created == Outcome::FAILED) {
            EXPECT_EQ(r.error, c.error) << c.name;
        }
    }
    const std::string t = prefix();
    EXPECT_EQ(out.text(), "Created directory " + t + "real/new\n" + "Created directory " + t +
                                                "real/new/sub\n" + "Created directory " + t + "a\n" +
                                                "Created directory " + t + "ends\n");
    EXPECT_EQ(testing::read_file(dir / "T/real/new/sub/f"), "real/new/sub/f");
    EXPECT_EQ(testing::read_file(dir / "T/real/new/g"), "real/new\\g");
    EXPECT_EQ(testing::read_file(dir / "T/a/b"), "a//b");
    EXPECT_EQ(testing::read_file(dir / "T/c"), "./c");
    EXPECT_EQ(testing::read_file(dir / "T/real/plain"), "plain");
    EXPECT_FALSE(fs::exists(dir / "T/x"));
    EXPECT_FALSE(fs::exists(dir / "y"));
}

// The target is the user's choice: a link to a directory is opened as the
// directory, and a missing target is made with its parents (once, when the
// first file is created). A target that cannot be opened fails every file.
TEST_F(TargetDirectoryTest, TheTargetItselfIsOpenedAsNamed) {
    fs::create_symlink(dir / "T", dir / "L");
    testing::CapturedOutput out;
    {
        TargetDirectory via_link(((dir / "L").string() + "/").c_str(), out.get());
        TargetDirectory::Result r = via_link.open_existing("real/plain");
        ASSERT_EQ(r.outcome, Outcome::OPENED);
        std::fclose(r.file);
        r = via_link.create("made");
        ASSERT_EQ(r.outcome, Outcome::OPENED);
        std::fclose(r.file);
        EXPECT_EQ(via_link.complete(), 0);
    }
    EXPECT_TRUE(fs::is_regular_file(dir / "T/made"));

    const std::string fresh = (dir / "new/deeper").string() + "/";
    TargetDirectory missing(fresh.c_str(), out.get());
    EXPECT_EQ(missing.open_existing("f").outcome, Outcome::ABSENT);
    EXPECT_FALSE(fs::exists(dir / "new")) << "looking does not create";
    for (const char* name : {"f", "g"}) {
        TargetDirectory::Result r = missing.create(name);
        ASSERT_EQ(r.outcome, Outcome::OPENED) << name;
        std::fclose(r.file);
        EXPECT_EQ(missing.complete(), 0) << name;
    }
    EXPECT_EQ(out.text(), "Created directory " + (dir / "new").string() + "\n" +
                                                "Created directory " + (dir / "new/deeper").string() + "\n");

    TargetDirectory below_a_file(((dir / "secret").string() + "/").c_str(), out.get());
    EXPECT_EQ(below_a_file.open_existing("f").outcome, Outcome::ABSENT);
    const TargetDirectory::Result r = below_a_file.create("f");
    EXPECT_EQ(r.outcome, Outcome::FAILED);
    EXPECT_EQ(r.error, ENOTDIR);
}

// Everything in a directory by name (no recursion).
std::vector<std::string> entries(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A created file is written under a temporary name beside its real one, and
// takes the real name only on complete(). Whatever is not completed
// (abandoned, replaced by the next file, left when the target goes) leaves
// nothing; a name someone took meanwhile is not overwritten, and the
// temporary file goes then too. The temporary name is short: a file named
// with NAME_MAX bytes is written as well.
TEST(TargetDirectory, AFileTakesItsNameOnlyWhenComplete) {
    enum class End { COMPLETE, ABANDON, NEXT_FILE, TARGET_GOES, TAKEN_MEANWHILE };
    struct Case {
        const char* what;
        std::string name;
        End end;
        std::vector<std::string> left;  // in sub/ afterwards
        std::string bytes;              // of sub/<name> afterwards, when it is left
    };
    const std::string longest(NAME_MAX, 'n');
    const Case cases[] = {
        {"completed", "f", End::COMPLETE, {"f"}, "written"},
        {"longest name", longest, End::COMPLETE, {longest}, "written"},
        {"abandoned", "f", End::ABANDON, {}, ""},
        {"the next file", "f", End::NEXT_FILE, {"g"}, ""},
        {"the target goes", "f", End::TARGET_GOES, {}, ""},
        {"taken meanwhile", "f", End::TAKEN_MEANWHILE, {"f"}, "someone else's"},
    };
    for (const Case& c : cases) {
        testing::TempDir dir;
        testing::CapturedOutput out;
        {
            TargetDirectory target(((dir / "T").string() + "/").c_str(), out.get());
            const TargetDirectory::Result r = target.create(("sub/" + c.name).c_str());
            ASSERT_EQ(r.outcome, Outcome::OPENED) << c.what;
            std::fputs("written", r.file);
            std::fclose(r.file);
            const std::vector<std::string> during = entries(dir / "T/sub");
            ASSERT_EQ(during.size(), 1u) << c.what;
            EXPECT_NE(during[0], c.name) << c.what << ": not under its name before it is complete";
            switch (c.end) {
                case End::COMPLETE:
                    EXPECT_EQ(target.complete(), 0) << c.what;
                    break;
                case End::ABANDON:
                    target.abandon();
                    EXPECT_EQ(target.complete(), EINVAL) << c.what << ": nothing left to complete";
                    break;
                case End::NEXT_FILE: {
                    const TargetDirectory::Result next = target.create("sub/g");
                    ASSERT_EQ(next.outcome, Outcome::OPENED) << c.what;
                    std::fclose(next.file);
                    EXPECT_EQ(target.complete(), 0) << c.what;
                    break;
                }
                case End::TARGET_GOES:
                    break;
                case End::TAKEN_MEANWHILE:
                    testing::write_file(dir / "T/sub" / c.name, "someone else's");
                    EXPECT_EQ(target.complete(), EEXIST) << c.what;
                    break;
            }
        }
        EXPECT_EQ(entries(dir / "T/sub"), c.left) << c.what;
        if (!c.bytes.empty()) {
            EXPECT_EQ(testing::read_file(dir / "T/sub" / c.name), c.bytes) << c.what;
        }
    }
}

TEST(TargetDirectory, CreatesMissingDirectoriesOutermostFirst) {
    testing::TempDir dir;
    fs::create_directory(dir / "have");
    testing::CapturedOutput out;
    const std::string base = dir.path().string();
    create_missing_directories(base + "/have/new\\deeper/file", out.get());
    EXPECT_EQ(out.text(),
              "Created directory " + base + "/have/new\n" + "Created directory " + base + "/have/new\\deeper\n");
    // "\\" separates too: on this system that names one directory inside "have".
    EXPECT_TRUE(fs::is_directory(dir / "have/new"));
    EXPECT_TRUE(fs::is_directory(dir / "have/new\\deeper"));
    EXPECT_FALSE(fs::exists(dir / "have/new\\deeper/file"));
}

}  // namespace
}  // namespace vorlix
