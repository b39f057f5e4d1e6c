// SPDX-License-Identifier: MIT
// The target directory: stored names resolved one component at a time from
// the target's descriptor. Links planted below the target (to directories
// and to files, relative, absolute and dangling, at the first component and
// deeper) stop both the comparison and the creation, and report where they
// are; nothing outside the target is read or changed. The target itself is
// opened as named, and created when missing.
#include "driver/target_directory.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "driver/stream_text.hpp"
#include "support/vorlix_runner.hpp"

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using Outcome = TargetDirectory::Outcome;

class TargetDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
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
        auto out = testing::stream_with("");
        TargetDirectory target(prefix().c_str(), out.get());
        const TargetDirectory::Result e = target.open_existing(c.name);
        EXPECT_EQ(e.outcome, c.existing) << c.name;
        EXPECT_EQ(e.file, nullptr) << c.name;
        const TargetDirectory::Result r = target.create(c.name);
        EXPECT_EQ(r.outcome, c.created) << c.name;
        EXPECT_EQ(r.file, nullptr) << c.name;
        EXPECT_EQ((prefix() + c.name).substr(0, r.link_length), prefix() + c.link) << c.name;
        EXPECT_EQ(testing::contents(out.get()), "") << c.name << ": no directory was made";
    }
    EXPECT_EQ(testing::tree_of(dir.path()), before);
}

TEST_F(TargetDirectoryTest, ComparesAndCreatesInsideTheTarget) {
    auto out = testing::stream_with("");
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
        }
        if (c.created == Outcome::FAILED) {
            EXPECT_EQ(r.error, c.error) << c.name;
        }
    }
    const std::string t = prefix();
    EXPECT_EQ(testing::contents(out.get()), "Created directory " + t + "real/new\n" + "Created directory " + t +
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
    auto out = testing::stream_with("");
    {
        TargetDirectory via_link(((dir / "L").string() + "/").c_str(), out.get());
        TargetDirectory::Result r = via_link.open_existing("real/plain");
        ASSERT_EQ(r.outcome, Outcome::OPENED);
        std::fclose(r.file);
        r = via_link.create("made");
        ASSERT_EQ(r.outcome, Outcome::OPENED);
        std::fclose(r.file);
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
    }
    EXPECT_EQ(testing::contents(out.get()), "Created directory " + (dir / "new").string() + "\n" +
                                                "Created directory " + (dir / "new/deeper").string() + "\n");

    TargetDirectory below_a_file(((dir / "secret").string() + "/").c_str(), out.get());
    EXPECT_EQ(below_a_file.open_existing("f").outcome, Outcome::ABSENT);
    const TargetDirectory::Result r = below_a_file.create("f");
    EXPECT_EQ(r.outcome, Outcome::FAILED);
    EXPECT_EQ(r.error, ENOTDIR);
}

TEST(TargetDirectory, CreatesMissingDirectoriesOutermostFirst) {
    testing::TempDir dir;
    fs::create_directory(dir / "have");
    auto out = testing::stream_with("");
    const std::string base = dir.path().string();
    create_missing_directories(base + "/have/new\\deeper/file", out.get());
    EXPECT_EQ(testing::contents(out.get()),
              "Created directory " + base + "/have/new\n" + "Created directory " + base + "/have/new\\deeper\n");
    // "\\" separates too: on this system that names one directory inside "have".
    EXPECT_TRUE(fs::is_directory(dir / "have/new"));
    EXPECT_TRUE(fs::is_directory(dir / "have/new\\deeper"));
    EXPECT_FALSE(fs::exists(dir / "have/new\\deeper/file"));
}

}  // namespace
}  // namespace vorlix
