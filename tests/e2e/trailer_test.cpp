// SPDX-License-Identifier: MIT
// End-to-end: the trailer an archive carries after its coded data. A round
// trip keeps modification times to the nanosecond, permission bits (never a
// set-ID bit, always masked by the umask) and empty directories; a flipped
// bit in the data, a cut in the trailer or a few bytes taken out before it
// end with status 2 and say so; with the trailer removed (all but its FF FF
// FF), or read with --bare, the archive extracts as the bare one does; -t
// checks an archive without writing anything; comparing reports times and
// modes that differ and ends with a summary line. On Windows, which keeps
// no POSIX modes and no nanoseconds, the cases of times and modes skip; the
// damage, test-mode and bare-form cases run with the same tree's contents.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/vorlix_runner.hpp"
#include "vorlix/vorlix.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;
using vorlix::NamedBuffer;

#if !defined(_WIN32)
uint32_t process_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<uint32_t>(mask);
}

void set_time(const fs::path& path, time_t seconds, long nanoseconds) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct timespec time_of(const fs::path& path) {
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

uint32_t mode_of(const fs::path& path) {
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return static_cast<uint32_t>(st.st_mode) & 07777u;
}

#endif

// dir/src/t: files and empty directories; on POSIX systems with chosen
// times and modes (Windows keeps the system's own).
void make_tree(const TempDir& dir) {
    fs::create_directories(dir / "src/t/bin");
    fs::create_directories(dir / "src/t/hollow/deeper");
    fs::create_directories(dir / "src/t/empty");
    write_file(dir / "src/t/bin/tool", "#!/bin/sh\necho tool\n");
    write_file(dir / "src/t/notes", letters(5000, 31));
    write_file(dir / "src/t/setid", "x");
    write_file(dir / "src/t/shared", "y");
#if !defined(_WIN32)
    ASSERT_EQ(chmod((dir / "src/t/bin/tool").c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir / "src/t/notes").c_str(), 0640), 0);
    ASSERT_EQ(chmod((dir / "src/t/setid").c_str(), 06755), 0);
    ASSERT_EQ(chmod((dir / "src/t/shared").c_str(), 0666), 0);
    ASSERT_EQ(chmod((dir / "src/t/empty").c_str(), 0750), 0);
    set_time(dir / "src/t/bin/tool", 1000000000, 123456789);
    set_time(dir / "src/t/notes", -1000, 999999999);  // before 1970
    set_time(dir / "src/t/setid", 1700000000, 1);
    set_time(dir / "src/t/shared", 1700000001, 0);
    set_time(dir / "src/t/empty", 1600000000, 500);
#endif
}

std::string archive_tree(const TempDir& dir, int level) {
    const RunResult r = run_vorlix(dir / "src", {level_option(level), "../x", "t"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return read_file(dir / "x.vorlix");
}

// Where the trailer starts: the FF FF FF and version 1 before the records.
size_t trailer_start(const std::string& archive) { return archive.rfind("\xff\xff\xff\x01"); }

TEST(Trailer, RoundTripKeepsTimesModesAndEmptyDirectories) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs POSIX modes and nanosecond times (Windows keeps neither)";
#else
    const uint32_t mask = process_umask();
    for (const int level : {0, 3}) {
        TempDir dir;
        make_tree(dir);
        archive_tree(dir, level);
        const RunResult x = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
        ASSERT_EQ(x.status, 0) << x.out << x.err;
        EXPECT_EQ(x.err, "");
        for (const char* name : {"bin/tool", "notes", "setid", "shared", "empty"}) {
            const struct timespec want = time_of(dir / "src/t" / name);
            const struct timespec got = time_of(dir / "out/t" / name);
            EXPECT_EQ(got.tv_sec, want.tv_sec) << name << " at level " << level;
            EXPECT_EQ(got.tv_nsec, want.tv_nsec) << name << " at level " << level;
        }
        EXPECT_EQ(mode_of(dir / "out/t/bin/tool"), 0755u & ~mask) << "an executable stays executable";
        EXPECT_EQ(mode_of(dir / "out/t/notes"), 0640u & ~mask);
        EXPECT_EQ(mode_of(dir / "out/t/setid"), 0755u & ~mask) << "no set-ID bit from an archive";
        EXPECT_EQ(mode_of(dir / "out/t/shared"), 0666u & ~mask) << "masked by the umask";
        EXPECT_EQ(mode_of(dir / "out/t/empty"), 0750u & ~mask);
        EXPECT_TRUE(fs::is_directory(dir / "out/t/hollow/deeper"));
        EXPECT_TRUE(fs::is_empty(dir / "out/t/empty"));
        EXPECT_NE(x.out.find("Created directory out/t/hollow/deeper\n"), std::string::npos) << x.out;
        EXPECT_EQ(read_file(dir / "out/t/notes"), letters(5000, 31));
    }
#endif
}

TEST(Trailer, ListingShowsTimesModesDirectoriesAndChecksums) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs POSIX modes and nanosecond times (Windows keeps neither)";
#else
    TempDir dir;
    make_tree(dir);
    archive_tree(dir, 1);
    const RunResult l = run_vorlix(dir.path(), {"-l", "x.vorlix"});
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_NE(l.out.find("          20 0755 2001-09-09 01:46:40.123456789 t/bin/tool\n"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("        5000 0640 1969-12-31 23:43:20.999999999 t/notes\n"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("           1 6755 2023-11-14 22:13:20.000000001 t/setid\n"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("   directory 0750 2020-09-13 12:26:40.000000500 t/empty/\n"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find(" t/hollow/deeper/\n"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("\nCRC-64 checksums of every file and of the archive data\n"), std::string::npos) << l.out;
#endif
}

// Every damage to an archive with a trailer is status 2, with a message that
// says what was found.
TEST(Trailer, DamageIsReportedWithStatusTwo) {
    TempDir dir;
    make_tree(dir);
    for (const int level : {0, 5}) {
        const std::string archive = archive_tree(dir, level);
        const size_t trailer = trailer_start(archive);
        ASSERT_NE(trailer, std::string::npos);
        const size_t stream = archive.find('\x1a') + 1;
        std::string flipped = archive;
        flipped[stream + (trailer - stream) / 2] ^= 0x04;
        struct Case {
            std::string what;
            std::string bytes;
            std::string message;  // expected on the error stream
        };
        std::vector<Case> cases = {
            {"a flipped bit in the data", flipped, "x.vorlix: damaged, the checksum of the archive data differs\n"},
            {"a flipped bit in the trailer", archive.substr(0, trailer + 20) + char(archive[trailer + 20] ^ 1) +
                                                 archive.substr(trailer + 21),
             "x.vorlix: archive trailer is damaged (its checksum differs); --bare reads the archive without it\n"},
            {"the trailer cut in its middle", archive.substr(0, (trailer + archive.size()) / 2),
             "x.vorlix: archive trailer is cut or damaged (its end is missing)\n"},
            {"the last byte cut", archive.substr(0, archive.size() - 1),
             "x.vorlix: archive trailer is cut or damaged (its end is missing)\n"},
            {"all of the trailer but FF FF FF cut", archive.substr(0, trailer + 3),
             "x.vorlix: archive trailer is cut or damaged (its end is missing)\n"},
        };
        for (size_t n : {1, 2, 3})
            cases.push_back({std::to_string(n) + " byte(s) taken out before the trailer",
                             archive.substr(0, trailer - n) + archive.substr(trailer),
                             "x.vorlix: archive trailer is damaged (its data length differs from the archive's); "
                             "--bare reads the archive without it\n"});
        for (const Case& c : cases) {
            const std::string where = "level " + std::to_string(level) + ", " + c.what;
            write_file(dir / "x.vorlix", c.bytes);
            for (const std::vector<std::string>& args :
                 {std::vector<std::string>{"-d", "x.vorlix", "out"}, std::vector<std::string>{"-t", "x.vorlix"}}) {
                fs::remove_all(dir / "out");
                const RunResult r = run_vorlix(dir.path(), args);
                EXPECT_EQ(r.status, 2) << where << " " << args[0] << "\n" << r.out << r.err;
                EXPECT_NE(r.err.find(c.message), std::string::npos) << where << " " << args[0] << ": " << r.err;
            }
        }
    }
}

// Stored data changed in one file's bytes: only that file's checksum differs;
// the file is kept as decoded and named.
TEST(Trailer, ADamagedFileIsNamedAndKept) {
    TempDir dir;
    fs::create_directories(dir / "src/t");
    write_file(dir / "src/t/a", letters(3000, 41));
    write_file(dir / "src/t/b", letters(3000, 42));
    std::string archive = archive_tree(dir, 0);
    const size_t at = archive.find(letters(3000, 42).substr(0, 40)) + 1000;
    archive[at] ^= 0x20;
    write_file(dir / "x.vorlix", archive);
    const RunResult x = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
    EXPECT_EQ(x.status, 2);
    EXPECT_NE(x.err.find("out/t/b: damaged, checksum differs\n"), std::string::npos) << x.err;
    EXPECT_EQ(x.err.find("out/t/a: damaged"), std::string::npos) << x.err;
    EXPECT_NE(x.out.find("Extracting out/t/b 3000 -> damaged     \n"), std::string::npos) << x.out;
    EXPECT_EQ(read_file(dir / "out/t/a"), letters(3000, 41));
    EXPECT_EQ(read_file(dir / "out/t/b").size(), 3000u) << "the bytes are kept";
    const RunResult t = run_vorlix(dir.path(), {"-t", "x.vorlix"});
    EXPECT_EQ(t.status, 2);
    // In the order the directory listed them.
    EXPECT_NE(t.out.find("Testing t/a 3000 -> ok          \n"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("Testing t/b 3000 -> damaged     \n"), std::string::npos) << t.out;
    EXPECT_FALSE(fs::exists(dir / "t")) << "a test writes nothing";
}

TEST(Trailer, TestModeOnGoodAndBareArchives) {
    TempDir dir;
    make_tree(dir);
    archive_tree(dir, 2);
    const RunResult good = run_vorlix(dir.path(), {"-t", "x.vorlix"});
    EXPECT_EQ(good.status, 0) << good.out << good.err;
    EXPECT_EQ(good.err, "");
    EXPECT_NE(good.out.find("Testing 4 file(s) of x.vorlix -2\n"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("Testing t/notes 5000 -> ok          \n"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("x.vorlix: every checksum holds and the data ends where it should\n"), std::string::npos);
    EXPECT_TRUE(ends_with_report(good.out));
    EXPECT_FALSE(fs::exists(dir / "t"));

    ASSERT_EQ(run_vorlix(dir / "src", {"--bare", "-2", "../x", "t"}).status, 0);
    const RunResult bare = run_vorlix(dir.path(), {"-t", "x.vorlix"});
    EXPECT_EQ(bare.status, 0) << bare.out << bare.err;
    EXPECT_NE(bare.out.find("Testing t/notes 5000 -> decoded     \n"), std::string::npos) << bare.out;
    EXPECT_NE(bare.out.find("x.vorlix: no checksums (a bare archive): only the end of the data was checked\n"),
              std::string::npos)
        << bare.out;
    // The end rule still holds for the bare form.
    write_file(dir / "x.vorlix", read_file(dir / "x.vorlix") + "z");
    const RunResult longer = run_vorlix(dir.path(), {"-t", "x.vorlix"});
    EXPECT_EQ(longer.status, 2);
    EXPECT_EQ(longer.err, "x.vorlix: bytes after the archive data\n");
}

// The trailer is invisible to a reader of the bare format: without it (all
// but FF FF FF), and with it read as bare, the files come back as from the
// bare archive, which is the archive's own first part.
TEST(Trailer, WithoutItsTrailerAnArchiveExtractsAsTheBareOne) {
    for (const int level : {0, 1, 5}) {
        TempDir dir;
        make_tree(dir);
        const std::string full = archive_tree(dir, level);
        ASSERT_EQ(run_vorlix(dir / "src", {"--bare", level_option(level), "../bare", "t"}).status, 0);
        const std::string bare = read_file(dir / "bare.vorlix");
        const size_t trailer = trailer_start(full);
        EXPECT_EQ(trailer, bare.size()) << level;
        EXPECT_TRUE(full.substr(0, bare.size()) == bare) << level;
        ASSERT_EQ(run_vorlix(dir.path(), {"-d", "bare.vorlix", "from_bare"}).status, 0);
        write_file(dir / "cut.vorlix", full.substr(0, trailer + 3));
        for (const std::string& archive : {std::string("cut.vorlix"), std::string("x.vorlix")}) {
            const fs::path out = dir / ("as_bare_" + archive);
            const RunResult r = run_vorlix(dir.path(), {"--bare", "-d", archive, out.filename().string()});
            EXPECT_EQ(r.status, 0) << level << " " << archive << r.err;
            EXPECT_EQ(r.err, "") << level << " " << archive;
            EXPECT_EQ(tree_of(out), tree_of(dir / "from_bare")) << level << " " << archive;
        }
    }
}

TEST(Trailer, ComparingReportsTimesModesAndASummary) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs POSIX modes and nanosecond times (Windows keeps neither)";
#else
    TempDir dir;
    make_tree(dir);
    archive_tree(dir, 1);
    // Extracted, then compared with itself: all identical.
    ASSERT_EQ(run_vorlix(dir.path(), {"-d", "x.vorlix", "out"}).status, 0);
    const RunResult same = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    EXPECT_EQ(same.err, "");
    EXPECT_NE(same.out.find("\n4 identical, 0 differ, 0 created, 0 skipped\n"), std::string::npos) << same.out;

    set_time(dir / "out/t/notes", 1500000000, 0);
    ASSERT_EQ(chmod((dir / "out/t/bin/tool").c_str(), 0600), 0);
    write_file(dir / "out/t/shared", "z");
    fs::remove(dir / "out/t/setid");
    const RunResult r = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Comparing out/t/notes 5000 -> time differs\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Comparing out/t/bin/tool 20 -> permissions differ\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Comparing out/t/shared 1 -> differ at 0: file=122 archive=121\n"), std::string::npos);
    EXPECT_NE(r.out.find("Extracting out/t/setid 1 -> done        \n"), std::string::npos);
    EXPECT_NE(r.out.find("\n0 identical, 3 differ, 1 created, 0 skipped\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("out/t/notes: modification time differs (file 2017-07-14 02:40:00.000000000, archive "
                         "1969-12-31 23:43:20.999999999)\n"),
              std::string::npos)
        << r.err;
    const uint32_t tool = 0755u & ~process_umask();
    char expected_mode[64];
    std::snprintf(expected_mode, sizeof expected_mode, "out/t/bin/tool: permissions differ (file 0600, archive %04o)\n",
                  tool);
    EXPECT_NE(r.err.find(expected_mode), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("out/t/shared: differs at 0\n"), std::string::npos) << r.err;
    // Comparing never changes a file.
    EXPECT_EQ(time_of(dir / "out/t/notes").tv_sec, 1500000000);
    EXPECT_EQ(mode_of(dir / "out/t/bin/tool"), 0600u);
#endif
}

// A sample of the damage bench/damage_scan.py applies everywhere, through
// the library's test of an archive in memory: every byte taken out, a
// flipped bit at every byte and every cut inside the trailer are found
// (status 2, or a run that fails), at levels 0 and 1 (every 3rd byte there).
TEST(Trailer, SampledDamageIsAlwaysFound) {
    std::vector<NamedBuffer> buffers = {{"paper", {}}, {"c", {}}};
    const std::string paper = read_file(test_data() / "corpus/text/calgary/paper1").substr(0, 300);
    const std::string code = read_file(test_data() / "corpus/text/canterbury/fields.c").substr(0, 200);
    buffers[0].bytes.assign(paper.begin(), paper.end());
    buffers[1].bytes.assign(code.begin(), code.end());
    const auto status_of = [](const std::vector<std::uint8_t>& archive) {
        try {
            return vorlix::test_buffers(archive).exit_status;
        } catch (const vorlix::Error& e) {
            return e.code() != vorlix::Result::OK ? 2 : -1;  // a failure never says OK
        }
    };
    for (const int level : {0, 1}) {
        const std::vector<std::uint8_t> archive = vorlix::compress_buffers(buffers, level);
        ASSERT_EQ(status_of(archive), 0);
        const std::string text(archive.begin(), archive.end());
        const size_t trailer = trailer_start(text);
        const size_t step = level == 0 ? 1 : 3;
        int cases = 0;
        for (size_t at = 0; at < archive.size(); at += step) {
            std::vector<std::uint8_t> shorter = archive;
            shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(at));
            EXPECT_EQ(status_of(shorter), 2) << "level " << level << ", byte " << at << " taken out";
            std::vector<std::uint8_t> flipped = archive;
            flipped[at] ^= static_cast<std::uint8_t>(1u << (at % 8));
            EXPECT_EQ(status_of(flipped), 2) << "level " << level << ", bit flipped at byte " << at;
            if (at > trailer) {
                const std::vector<std::uint8_t> cut(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(at));
                EXPECT_EQ(status_of(cut), 2) << "level " << level << ", cut at " << at;
            }
            cases += at > trailer ? 3 : 2;
        }
        EXPECT_GT(cases, 300) << level;
    }
}

// A link planted where an empty directory is to be made is not followed.
TEST(Trailer, EmptyDirectoriesAreMadeWithoutFollowingLinks) {
    VORLIX_SKIP_WITHOUT_SYMBOLIC_LINKS();
    TempDir dir;
    make_tree(dir);
    archive_tree(dir, 0);
    fs::create_directories(dir / "out/t");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "out/t/hollow");
    const RunResult r = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("out/t/hollow/deeper: symbolic link in the way at out/t/hollow, not followed\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

}  // namespace
}  // namespace vorlix::testing
