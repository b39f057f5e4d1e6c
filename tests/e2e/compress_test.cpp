// SPDX-License-Identifier: MIT
// End-to-end: the messages and exit statuses of compress runs, including the
// files that cannot be archived and the operating-system failures. The cases
// that need FIFOs, terminals, limits, another user or fork skip on Windows.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/vorlix_runner.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;

TEST(Compress, PrintsEachFileTheTotalsAndTheReport) {
    TempDir dir;
    write_file(dir / "a", "hello");
    write_file(dir / "e", "");
    const std::string big = letters(40000, 7);
    write_file(dir / "big", big);
    const RunResult r = run_vorlix(dir.path(), {"--bare", "-0", "arch", "a", "e", "big", "missing"});
    EXPECT_EQ(r.status, 1);  // "missing" was asked for and not archived
    EXPECT_EQ(r.err, "");
    const std::string header = "vorlix -0\r\n5\ta\r\n0\te\r\n40000\tbig\r\n\x1a";
    const std::string expected =
        "missing: not found, skipping...\n"
        "Creating archive arch.vorlix with 3 file(s)...\n"
        "a 5 -> 10          \n"
        "e 0 -> 0           \n"
        "big 40000 -> 40005       \n"
        "40005 -> " + std::to_string(header.size() + 10 + 40005) + "\n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    EXPECT_TRUE(ends_with_report(r.out)) << r.out;
    EXPECT_EQ(r.out.find("Time"), expected.size());

    const std::string archive = read_file(dir / "arch.vorlix");
    EXPECT_TRUE(archive == header + std::string("\0\0\0\0\x05", 5) + "hello" + std::string("\0\0\0\x9c\x40", 5) + big);
}

// On a terminal the file's counter and the run's overall figure are printed
// every 16384 bytes and the cursor goes back over them; the closing text
// erases what it does not cover. The lines are otherwise the same as in a
// log (above). Counters past 2^31 are printed whole (see the console test).
TEST(Compress, ProgressIsShownOnlyOnATerminal) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a pseudo-terminal (none on Windows)";
#else
    TempDir dir;
    write_file(dir / "a", "hello");
    write_file(dir / "big", letters(40000, 7));
    RunOptions terminal;
    terminal.terminal_output = true;
    const RunResult r = run_vorlix(dir.path(), {"-0", "arch", "a", "big"}, terminal);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // 5 + 16384 and 5 + 32768 of all 40005 bytes.
    const std::string first = "       16384  file 2 of 2, 40% of all bytes";
    const std::string second = "       32768  file 2 of 2, 81% of all bytes";
    const std::string expected = "Creating archive arch.vorlix with 2 file(s)...\n"
                                 "a 5 -> \x1b[K10          \n"
                                 "big 40000 -> " +
                                 first + std::string(first.size(), '\b') + second + std::string(second.size(), '\b') +
                                 "\x1b[K40005       \n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    EXPECT_TRUE(ends_with_report(r.out)) << r.out;
#endif
}

TEST(Compress, ASingleMissingArgumentLeavesNothingToCompress) {
    TempDir dir;
    const RunResult r = run_vorlix(dir.path(), {"-0", "nothing", "missing"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "missing: not found, skipping...\nNothing to compress\n\n");
    EXPECT_FALSE(fs::exists(dir / "nothing.vorlix"));
}

// Files found but not archivable are named on the error stream; the others
// are archived, and the exit status says that something was left out.
TEST(Compress, FilesThatCannotBeArchivedAreNamedAndCountForTheStatus) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a FIFO and a control byte in a file name (neither on Windows)";
#else
    TempDir dir;
    fs::create_directory(dir / "t");
    write_file(dir / "t/ok", "fine");
    write_file(dir / "t/bad\tname", "x");
    ASSERT_EQ(mkfifo((dir / "t/pipe").c_str(), 0666), 0);
    write_file(dir / "t/huge", "");
    fs::resize_file(dir / "t/huge", uint64_t{1} << 31);
    const RunResult r = run_vorlix(dir.path(), {"-0", "arch", "t"});
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> err = lines_of(r.err);
    std::sort(err.begin(), err.end());
    EXPECT_EQ(err, (std::vector<std::string>{"t/bad\\x09name: name holds CR, LF, TAB or 0x1A, skipping...",
                                             "t/huge: 2 GiB or larger, skipping...",
                                             "t/pipe: not a regular file, skipping..."}));
    EXPECT_EQ(read_file(dir / "arch.vorlix").substr(0, 20), std::string("vorlix -0\r\n4\tt/ok\r\n\x1a"));
#endif
}

TEST(Compress, UnreadableFilesAndDirectoriesAreNamed) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a run as another user (POSIX permissions)";
#else
    TempDir dir;
    fs::create_directories(dir / "t/closed");
    write_file(dir / "t/closed/inside", "x");
    write_file(dir / "t/secret", "y");
    write_file(dir / "t/open", "z");
    fs::permissions(dir / "t/closed", fs::perms::none);
    fs::permissions(dir / "t/secret", fs::perms::none);
    RunOptions as_user;
    as_user.unprivileged = true;  // root could read them
    const RunResult r = run_vorlix(dir.path(), {"-0", "arch", "t"}, as_user);
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> err = lines_of(r.err);
    std::sort(err.begin(), err.end());
    EXPECT_EQ(err, (std::vector<std::string>{"t/closed: Permission denied, skipping...",
                                             "t/secret: Permission denied, skipping..."}));
    EXPECT_NE(r.out.find("Creating archive arch.vorlix with 1 file(s)...\nt/open 1 -> 6           \n"),
              std::string::npos)
        << r.out;
#endif
}

// The archive is listed as its own input. The new archive is written beside
// it, so the old one is read as it was, and is replaced only at the end.
TEST(Compress, AnArchiveThatIsItsOwnInputIsReadIntact) {
    TempDir dir;
    const std::string old_archive = letters(5000, 7);
    write_file(dir / "a.vorlix", old_archive);
    write_file(dir / "next", "the next file");
    const RunResult r = run_vorlix(dir.path(), {"-0", "a", "a.vorlix", "next"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::string header = "vorlix -0\r\n5000\ta.vorlix\r\n13\tnext\r\n\x1a";
    EXPECT_EQ(read_file(dir / "a.vorlix").substr(0, header.size()), header);

    fs::create_directory(dir / "out");
    const RunResult x = run_vorlix(dir.path(), {"-d", "a.vorlix", "out"});
    EXPECT_EQ(x.status, 0) << x.out << x.err;
    EXPECT_TRUE(read_file(dir / "out/a.vorlix") == old_archive);
    EXPECT_EQ(read_file(dir / "out/next"), "the next file");
}

// Too few file descriptors provoke operating-system failures. An input
// that cannot be opened when its turn comes is stored as bytes 255 and the
// run goes on (status 1); a segment larger than the compressor keeps in
// memory (4 MiB) needs a temporary file beside the archive, and one that
// cannot be made ends the run with its directory and the system's text,
// leaving no archive. Either way the directory holds nothing else after.
TEST(Compress, InputOrTemporaryFileThatCannotBeOpened) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a limit on open files (RLIMIT_NOFILE)";
#else
    struct Case {
        long open_files;
        int status;
        std::string err;
    };
    // 0-2 are the standard streams, the archive takes 3, the input 4, the
    // spill file 5.
    const Case cases[] = {
        {4, 1, "f: Too many open files when its turn came; its 4500000 bytes are stored as bytes 255\n"},
        {5, 2, "temporary file in .: Too many open files\n"},
        {6, 0, ""},
    };
    const std::string data = letters(4500000, 3);
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "f", data);
        RunOptions limited;
        limited.open_file_limit = c.open_files;
        const RunResult r = run_vorlix(dir.path(), {"-0", "arch", "f"}, limited);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(ends_with_report(r.out), c.status != 2) << r.out;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        const std::vector<std::string> expected =
            c.status == 2 ? std::vector<std::string>{"f"} : std::vector<std::string>{"arch.vorlix", "f"};
        EXPECT_EQ(names, expected) << c.err;
    }
    // The file that could not be read comes back as what was stored.
    TempDir dir;
    write_file(dir / "f", "data");
    RunOptions limited;
    limited.open_file_limit = 4;
    ASSERT_EQ(run_vorlix(dir.path(), {"-0", "arch", "f"}, limited).status, 1);
    fs::create_directory(dir / "out");
    EXPECT_EQ(run_vorlix(dir.path(), {"-d", "arch.vorlix", "out"}).status, 0);
    EXPECT_EQ(read_file(dir / "out/f"), "\xff\xff\xff\xff");
#endif
}

TEST(Compress, AnArchiveThatCannotBeWrittenCompletelyIsAFailure) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a file-size limit (RLIMIT_FSIZE)";
#else
    TempDir dir;
    write_file(dir / "f", letters(100000, 7));
    RunOptions limited;
    limited.file_size_limit = 50000;
    const RunResult r = run_vorlix(dir.path(), {"-0", "arch", "f"}, limited);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "arch.vorlix: File too large\n");
    EXPECT_EQ(r.out.find("Time "), std::string::npos);
#endif
}

TEST(Compress, OutOfMemory) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs an address-space limit (RLIMIT_AS)";
#else
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
    if (runs_under_emulator()) GTEST_SKIP() << "the emulator does not pass the address-space limit on";
    TempDir dir;
    write_file(dir / "f", "data");
    RunOptions limited;
    limited.address_space_limit = 200L << 20;  // level 9 needs a 256 MiB history alone
    const RunResult r = run_vorlix(dir.path(), {"-9", "arch", "f"}, limited);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Creating archive arch.vorlix with 1 file(s)...\nOut of memory\n");
#endif
}

// A run killed by SIGKILL cannot clean up: its temporary archive stays (and
// the next run names it), but the spill file of a segment beyond the memory
// never had a name, so nothing else is left. The run is killed while the
// spill file is open (seen among its descriptors), in the middle of coding.
TEST(Compress, ASpillFileIsGoneAfterSIGKILL) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs fork, SIGKILL and /proc";
#else
    TempDir dir;
    write_file(dir / "f", letters(4500000, 4));
    const std::vector<std::string> command = vorlix_command({"-1", "arch", "f"});
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string where = dir.path().string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (chdir(where.c_str()) != 0 || null < 0 || dup2(null, 1) < 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The spill file: a descriptor into the directory whose file is deleted.
    const std::string fds = "/proc/" + std::to_string(child) + "/fd";
    const std::string prefix = fs::canonical(dir.path()).string() + "/";
    bool seen = false;
    for (int tries = 0; tries < 6000 && !seen; ++tries) {
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator(fds, ec)) {
            std::error_code link_error;
            const std::string target = fs::read_symlink(fd.path(), link_error).string();
            if (target.starts_with(prefix) && target.ends_with(" (deleted)")) seen = true;
        }
        if (!seen) usleep(5000);
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(seen) << "no spill file was seen open";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run ended before it was killed";
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "f" || name.starts_with("arch.vorlix.")) << name;
    }
#endif
}

}  // namespace
}  // namespace vorlix::testing
