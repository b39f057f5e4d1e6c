// SPDX-License-Identifier: MIT
// End-to-end: runs in an environment that works against them, one test per
// fault class. Inputs change while they are archived, memory runs out, the
// target of an extraction refuses every file, and names in the target are
// taken by things that are not files. Each must end clearly:
// the right exit status, a message that names the file or the reason, and no
// archive or file that passes for complete when it is not.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/vorlix_runner.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;

#if !defined(_WIN32)
std::string noise(size_t n, uint32_t seed) {
    std::string s(n, 0);
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 23);
    }
    return s;
}
#endif

// Level 9 needs some 3.6 GB of address space for its tables. Under a smaller
// limit (what `ulimit -v` sets) both directions end with "Out of memory" and
// status 2 once the models are built: at the first coded bit when
// compressing, before the first file is created when extracting. The address
// sanitizer reserves far more address space than any such limit, so the
// sanitized build limits single allocations instead, which fails the same
// allocation in the program.
TEST(HostileEnvironment, LevelNineUnderAMemoryLimit) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs an address-space limit (RLIMIT_AS)";
#else
    if (runs_under_emulator()) GTEST_SKIP() << "the emulator does not pass the address-space limit on";
    TempDir dir;
    write_file(dir / "f", noise(1000, 2));
    ASSERT_EQ(run_vorlix(dir.path(), {"-9", "x", "f"}).status, 0);

    RunOptions limited;
#if defined(__SANITIZE_ADDRESS__)
    const char* inherited = std::getenv("ASAN_OPTIONS");
    const std::string saved = inherited ? inherited : "";
    setenv("ASAN_OPTIONS", (saved + ":allocator_may_return_null=1:max_allocation_size_mb=512").c_str(), 1);
#else
    limited.address_space_limit = 1L << 30;
#endif
    // With two threads or more the tables are built, and fail, on the
    // models' own thread: the error is still reported by the run, once.
    for (const char* threads : {"--threads=1", "--threads=2", "--threads=4"}) {
        const RunResult compress = run_vorlix(dir.path(), {threads, "-9", "y", "f"}, limited);
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_EQ(compress.err, "") << threads;
#endif
        EXPECT_EQ(compress.status, 2) << threads;
        EXPECT_EQ(compress.out, "Creating archive y.vorlix with 1 file(s)...\nf 1000 -> Out of memory\n") << threads;
        EXPECT_FALSE(fs::exists(dir / "y.vorlix")) << threads;
    }
    fs::create_directory(dir / "out");
    const RunResult extract = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"}, limited);
#if defined(__SANITIZE_ADDRESS__)
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
#else
    EXPECT_EQ(extract.err, "");
#endif
    EXPECT_EQ(extract.status, 2);
    // Extraction obtains the models' memory before it creates any file.
    EXPECT_EQ(extract.out, "Extracting 1 file(s) from x.vorlix -9\nOut of memory\n");
    EXPECT_TRUE(fs::is_empty(dir / "out"));
#endif
}

// Every file of the archive is refused by the target: each is reported with
// the system's reason, its bytes are decoded and skipped, nothing is
// created, and the run ends with status 1. Root writes into a read-only
// directory, so that case runs as an unprivileged user when the tests run as
// root; a target below a regular file refuses everyone.
TEST(HostileEnvironment, ATargetThatRefusesEveryFile) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a run as another user (POSIX permissions)";
#else
    struct Case {
        const char* what;
        std::string target;
        std::vector<std::string> reasons;  // for a, sub/b and c
    };
    // sub/b: the reason its directory could not be made.
    const std::vector<Case> cases = {
        {"read-only directory", "locked", {"Permission denied", "Permission denied", "Permission denied"}},
        {"below a regular file", "plain", {"Not a directory", "Not a directory", "Not a directory"}}};
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directories(dir / "src/sub");
        write_file(dir / "src/a", "alpha");
        write_file(dir / "src/sub/b", "bee");
        write_file(dir / "src/c", "");
        ASSERT_EQ(run_vorlix(dir / "src", {"-1", "../x", "a", "sub", "c"}).status, 0);
        fs::create_directory(dir / "locked");
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        write_file(dir / "plain", "a file");
        RunOptions as_user;
        as_user.unprivileged = true;
        const RunResult r = run_vorlix(dir.path(), {"-d", "x.vorlix", c.target}, as_user);
        EXPECT_EQ(r.status, 1) << c.what;
        const std::string t = c.target + "/";
        const std::string expected = "Extracting 3 file(s) from x.vorlix -1\n"
                                     "Skipping " + t + "a 5 -> not extracted\n"
                                     "Skipping " + t + "sub/b 3 -> not extracted\n"
                                     "Skipping " + t + "c 0 -> not extracted\n";
        const std::string out = strip_progress(r.out);
        EXPECT_EQ(out.substr(0, expected.size()), expected) << c.what;
        EXPECT_TRUE(ends_with_report(out)) << c.what << "\n" << out;
        EXPECT_EQ(r.err, t + "a: " + c.reasons[0] + "\n" + t + "sub/b: " + c.reasons[1] + "\n" + t + "c: " + c.reasons[2] + "\n")
            << c.what;
        EXPECT_TRUE(fs::is_empty(dir / "locked")) << c.what;
        EXPECT_EQ(read_file(dir / "plain"), "a file") << c.what;
    }
#endif
}

// Names in the target taken by something that is not a regular file: a FIFO
// (which a plain open for reading would wait on for ever) and a directory.
// Neither is compared nor replaced; each is reported and skipped, and the
// files after them still extract.
TEST(HostileEnvironment, NamesTakenBySomethingOtherThanAFile) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a FIFO";
#else
    TempDir dir;
    fs::create_directory(dir / "src");
    write_file(dir / "src/fifo", "fifo!");
    write_file(dir / "src/dir", "dir");
    write_file(dir / "src/file", "ok");
    ASSERT_EQ(run_vorlix(dir / "src", {"-1", "../x", "fifo", "dir", "file"}).status, 0);
    fs::create_directories(dir / "out/dir");
    ASSERT_EQ(mkfifo((dir / "out/fifo").c_str(), 0666), 0);
    const RunResult r = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string expected = "Extracting 3 file(s) from x.vorlix -1\n"
                                 "Skipping out/fifo 5 -> not extracted\n"
                                 "Skipping out/dir 3 -> not extracted\n"
                                 "Extracting out/file 2 -> done        \n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    EXPECT_EQ(r.err, "out/fifo: File exists\nout/dir: File exists\n");
    EXPECT_TRUE(fs::is_fifo(dir / "out/fifo"));
    EXPECT_TRUE(fs::is_empty(dir / "out/dir"));
    EXPECT_EQ(read_file(dir / "out/file"), "ok");
#endif
}

}  // namespace
}  // namespace vorlix::testing
