// SPDX-License-Identifier: MIT
// End-to-end: the archive takes its name only when a compress run has
// finished. A run killed by a signal, or ended by a failure, leaves an older
// archive of the same name byte for byte as it was and no temporary file
// behind; inputs that are deleted or grow while the run is under way are
// reported and the other files are archived.
//
// To act at a known point of a run, the test reads the child's output
// through a small pipe (PipedRun): once the test has read "Creating archive
// ... file(s)...", the child can be at most the pipe and its output buffer
// ahead, so with more per-file output than that before the file of
// interest, the test knows that file has not been opened yet. Windows has
// neither the signals nor fork: there Ctrl+C (a console event) and the long
// archive name run.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include "e2e/piped_run.hpp"
#endif
#include "support/vorlix_runner.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;

#if !defined(_WIN32)
// Files whose per-file lines ("NAME 1 -> 6 ...") fill far more than a pipe
// page and an output buffer (some 44,000 bytes against 8,192 at most ahead
// of the reader): 200 names of 200 characters, each given as an
// argument so that they are coded in this order.
std::vector<std::string> write_fillers(const TempDir& dir) {
    std::vector<std::string> names;
    for (int k = 0; k < 200; ++k) {
        std::string name = std::to_string(1000 + k) + std::string(196, 'f');
        write_file(dir / name, "z");
        names.push_back(name);
    }
    return names;
}
#endif

std::set<std::string> names_in(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
    return names;
}

// Temporary archive files: "x.vorlix." and six characters.
std::vector<std::string> temporaries_in(const fs::path& directory) {
    std::vector<std::string> found;
    for (const std::string& name : names_in(directory))
        if (name.rfind("x.vorlix.", 0) == 0) found.push_back(name);
    return found;
}

TEST(ArchiveOutput, AKilledRunLeavesTheOlderArchiveAndNoTemporaryFile) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs POSIX signals sent to a run under way (Ctrl+C on Windows rests on review)";
#else
    struct Case {
        int signal_number;
        const char* level;
        const char* threads;  // the models' own thread (blocking every signal) is running
    };
    // Every signal whose default ends the process, not only the usual few;
    // and the usual ones while the models' own thread (which blocks every
    // signal) is running.
    const Case cases[] = {{SIGTERM, "-0", "--threads=1"}, {SIGINT, "-5", "--threads=1"},
                          {SIGHUP, "-1", "--threads=1"},  {SIGQUIT, "-1", "--threads=1"},
                          {SIGUSR1, "-0", "--threads=1"}, {SIGALRM, "-0", "--threads=1"},
                          {SIGXCPU, "-0", "--threads=1"}, {SIGRTMIN + 3, "-0", "--threads=1"},
                          {SIGINT, "-5", "--threads=2"},  {SIGTERM, "-3", "--threads=4"},
                          {SIGUSR1, "-2", "--threads=2"}};
    for (const Case& c : cases) {
        TempDir dir;
        const std::string old_archive = "an older archive, not to be touched";
        write_file(dir / "x.vorlix", old_archive);
        std::vector<std::string> arguments{c.threads, c.level, "x"};
        for (const std::string& name : write_fillers(dir)) arguments.push_back(name);
        PipedRun run(dir.path(), arguments);
        ASSERT_TRUE(run.read_until("Creating archive x.vorlix with 200 file(s)...\n")) << c.signal_number;
        // The run is under way: its temporary file is there.
        ASSERT_EQ(temporaries_in(dir.path()).size(), 1u) << c.signal_number;
        run.send(c.signal_number);
        const RunResult r = run.finish();
        EXPECT_EQ(run.signal, c.signal_number) << r.out << r.err;
        EXPECT_TRUE(temporaries_in(dir.path()).empty()) << c.signal_number;
        EXPECT_EQ(read_file(dir / "x.vorlix"), old_archive) << c.signal_number;
    }
#endif
}

#if defined(_WIN32)
// Ctrl+C in the console of a run under way: the run's handler removes its
// temporary archive, the older archive stays as it was, and the run ends
// with the status of an interrupted program. The event goes to every
// process of a console, so the test takes a console of its own (under
// ctest it has none), starts the run in it (in the test's own process
// group: a new group would start with Ctrl+C ignored), and ignores the
// event itself.
TEST(ArchiveOutput, CtrlCLeavesTheOlderArchiveAndNoTemporaryFile) {
    TempDir dir;
    const std::string old_archive = "an older archive, not to be touched";
    write_file(dir / "x.vorlix", old_archive);
    write_file(dir / "big", letters(16u << 20, 9));  // seconds of coding at -5
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    std::wstring line = L"\"" + fs::path(VORLIX_BINARY).wstring() + L"\" -5 x big";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::wstring where = dir.path().wstring();
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, where.c_str(), &startup,
                               &process));
    // The run is under way once its temporary archive is there.
    bool started = false;
    for (int tries = 0; tries < 6000 && !started; ++tries) {
        started = !temporaries_in(dir.path()).empty();
        if (!started) Sleep(10);
    }
    SetConsoleCtrlHandler(nullptr, TRUE);
    const bool sent = started && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    const bool ended = WaitForSingleObject(process.hProcess, 120 * 1000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(process.hProcess, 255);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    SetConsoleCtrlHandler(nullptr, FALSE);
    FreeConsole();
    ASSERT_TRUE(started) << "no temporary archive was seen";
    ASSERT_TRUE(sent) << GetLastError();
    ASSERT_TRUE(ended);
    EXPECT_EQ(code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) << "an interrupted run ends as interrupted";
    EXPECT_TRUE(temporaries_in(dir.path()).empty());
    EXPECT_EQ(read_file(dir / "x.vorlix"), old_archive);
}
#endif

// A signal the caller ignores (as under nohup) stays ignored, and the
// archive is completed.
TEST(ArchiveOutput, AnIgnoredSignalStaysIgnored) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs POSIX signals";
#else
    TempDir dir;
    std::vector<std::string> arguments{"-0", "x"};
    for (const std::string& name : write_fillers(dir)) arguments.push_back(name);
    const auto saved = signal(SIGHUP, SIG_IGN);  // inherited through exec
    PipedRun run(dir.path(), arguments);
    signal(SIGHUP, saved);
    ASSERT_TRUE(run.read_until("Creating archive x.vorlix with 200 file(s)...\n"));
    run.send(SIGHUP);
    const RunResult r = run.finish();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(temporaries_in(dir.path()).empty());
    EXPECT_EQ(read_file(dir / "x.vorlix").rfind("vorlix -0\r\n1\t1000", 0), 0u);
#endif
}

// Runs that end through the failure path (status 2) after the temporary
// file was made: the older archive stays, the temporary file goes.
TEST(ArchiveOutput, AFailedRunLeavesTheOlderArchive) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a file-size limit, an address-space limit or another user";
#else
    struct Case {
        const char* what;
        RunOptions options;
        std::vector<std::string> arguments;
        std::string err;
    };
    RunOptions small_files;
    small_files.file_size_limit = 50000;
    RunOptions small_memory;
    small_memory.address_space_limit = 200L << 20;  // level 9 needs a 256 MiB history alone
    RunOptions as_user;
    as_user.unprivileged = true;  // root writes into a read-only directory
    std::vector<Case> cases = {
        {"archive too large", small_files, {"-0", "d/x", "f"}, "d/x.vorlix: File too large\n"},
        {"directory not writable", as_user, {"-0", "d/x", "f"}, "d/x.vorlix: Permission denied\n"},
    };
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer reserves more address space than any limit
    // (nor does an emulator pass the limit on to the program)
    if (!runs_under_emulator()) cases.push_back({"out of memory", small_memory, {"-9", "d/x", "f"}, ""});
#endif
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directory(dir / "d");
        const std::string old_archive = "an older archive, not to be touched";
        write_file(dir / "d/x.vorlix", old_archive);
        write_file(dir / "f", letters(100000, 3));
        fs::permissions(dir / "d", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
        if (c.options.unprivileged)
            fs::permissions(dir / "d", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        const RunResult r = run_vorlix(dir.path(), c.arguments, c.options);
        EXPECT_EQ(r.status, 2) << c.what << "\n" << r.out << r.err;
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err) << c.what;
        }
        EXPECT_EQ(names_in(dir / "d"), std::set<std::string>{"x.vorlix"}) << c.what;
        EXPECT_EQ(read_file(dir / "d/x.vorlix"), old_archive) << c.what;
    }
#endif
}

// An input deleted after it was listed, and one that grew: each is
// reported (status 1), the deleted one is stored as bytes 255 of its listed
// size, the grown one as its first listed bytes, and every other file of
// the archive extracts exactly.
TEST(ArchiveOutput, InputsThatChangeWhileTheRunIsUnderWay) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a run watched through a pipe while it goes (fork)";
#else
    TempDir dir;
    std::vector<std::string> arguments{"-1", "x"};
    const std::vector<std::string> fillers = write_fillers(dir);
    arguments.insert(arguments.end(), fillers.begin(), fillers.end());
    write_file(dir / "deleted", "soon gone");
    write_file(dir / "grown", "short");
    write_file(dir / "last", "the last file");
    arguments.insert(arguments.end(), {"deleted", "grown", "last"});
    PipedRun run(dir.path(), arguments);
    ASSERT_TRUE(run.read_until("Creating archive x.vorlix with 203 file(s)...\n"));
    fs::remove(dir / "deleted");
    write_file(dir / "grown", "short, and then longer");
    const RunResult r = run.finish();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err,
              "deleted: No such file or directory when its turn came; its 9 bytes are stored as bytes 255\n"
              "grown: the file grew while it was archived; only its first 5 bytes are stored\n");
    EXPECT_NE(r.out.find("\ndeleted 9 -> "), std::string::npos) << r.out;
    EXPECT_TRUE(ends_with_report(r.out));

    fs::create_directory(dir / "out");
    const RunResult x = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
    EXPECT_EQ(x.status, 0) << x.out << x.err;
    EXPECT_EQ(read_file(dir / "out/deleted"), std::string(9, '\xff'));
    EXPECT_EQ(read_file(dir / "out/grown"), "short");
    EXPECT_EQ(read_file(dir / "out/last"), "the last file");
    for (const std::string& name : fillers) EXPECT_EQ(read_file(dir / "out" / name), "z");
#endif
}

// An input swapped after it was listed for something that is not a regular
// file (a FIFO, which a plain open would wait on for ever; a link to another
// file; a directory) is reported like a vanished one: its listed bytes are
// stored as 255, the run ends in bounded time with status 1, and every other
// file is archived.
TEST(ArchiveOutput, AnInputSwappedForSomethingElseIsReportedAndNeverWaitedOn) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a run watched through a pipe while it goes (fork), FIFOs and links";
#else
    struct Case {
        const char* what;
        void (*swap)(const fs::path& z);
    };
    const Case cases[] = {
        {"FIFO", [](const fs::path& z) { ASSERT_EQ(mkfifo(z.c_str(), 0644), 0); }},
        {"link to another file", [](const fs::path& z) { fs::create_symlink("other", z); }},
        {"directory", [](const fs::path& z) { fs::create_directory(z); }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> arguments{"-0", "x"};
        const std::vector<std::string> fillers = write_fillers(dir);
        arguments.insert(arguments.end(), fillers.begin(), fillers.end());
        write_file(dir / "z", "small\n");
        write_file(dir / "other", "someone else's secret");
        write_file(dir / "last", "the last file");
        arguments.insert(arguments.end(), {"z", "last"});
        PipedRun run(dir.path(), arguments);
        ASSERT_TRUE(run.read_until("Creating archive x.vorlix with 202 file(s)...\n")) << c.what;
        fs::remove(dir / "z");
        c.swap(dir / "z");
        const RunResult r = run.finish();  // the child's alarm ends a run that hangs
        EXPECT_EQ(run.signal, 0) << c.what;
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err, "z: no longer a regular file when its turn came; its 6 bytes are stored as bytes 255\n")
            << c.what;

        fs::create_directory(dir / "out");
        const RunResult x = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
        EXPECT_EQ(x.status, 0) << c.what << "\n" << x.out << x.err;
        EXPECT_EQ(read_file(dir / "out/z"), std::string(6, '\xff')) << c.what;
        EXPECT_EQ(read_file(dir / "out/last"), "the last file") << c.what;
    }
#endif
}

// The temporary name fits NAME_MAX whatever the archive's name: an archive
// name of 255 bytes (the most a directory entry holds) is written and read.
// A temporary archive of that name left by a run that could not clean up
// (killed by SIGKILL) is named in a warning and left alone; the run goes on.
TEST(ArchiveOutput, LongArchiveNamesAndLeftoverTemporaryFiles) {
    struct Case {
        std::string stem;      // the first argument: the archive is stem + ".vorlix"
        bool killed_before;    // an earlier run of the same archive was killed by SIGKILL
    };
    const Case cases[] = {
        {std::string(248, 'n'), false},
        {std::string(248, 'n'), true},
        {"x", true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "f", "data");
        const std::string archive = c.stem + ".vorlix";
        std::string leftover;
        if (c.killed_before) {
#if defined(_WIN32)
            continue;  // needs a run killed while it goes (fork, SIGKILL)
#else
            std::vector<std::string> arguments{"-0", c.stem};
            for (const std::string& name : write_fillers(dir)) arguments.push_back(name);
            PipedRun run(dir.path(), arguments);
            ASSERT_TRUE(run.read_until("with 200 file(s)...\n"));
            run.send(SIGKILL);
            run.finish();
            std::set<std::string> left = names_in(dir.path());
            for (const std::string& name : left)
                if (name != "f" && name.find("fff") == std::string::npos) leftover = name;
            ASSERT_FALSE(leftover.empty()) << "a run killed by SIGKILL leaves its temporary file";
            ASSERT_LE(leftover.size(), static_cast<size_t>(NAME_MAX));
#endif
        }
        const RunResult r = run_vorlix(dir.path(), {"-0", c.stem, "f"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(read_file(dir / archive).rfind("vorlix -0\r\n4\tf\r\n", 0), 0u);
        if (c.killed_before) {
            EXPECT_EQ(r.err, leftover +
                                 ": a temporary archive left by a run that did not finish (not removed: a run may "
                                 "still be writing it)\n");
            EXPECT_TRUE(fs::exists(dir / leftover));
        } else {
            EXPECT_EQ(r.err, "");
        }
        fs::create_directory(dir / "out");
        const RunResult x = run_vorlix(dir.path(), {archive, "out"});
        EXPECT_EQ(x.status, 0) << x.out << x.err;
        EXPECT_EQ(read_file(dir / "out/f"), "data");
    }
}

// A new archive gets the permissions of a newly created file; a re-created
// one keeps the older archive's permission bits (whatever the umask), and
// its owner and group where the run may set them, as a rewrite in place
// would. Root may give the archive away; an unprivileged run keeps the bits
// on an archive that then is its own.
TEST(ArchiveOutput, ARecreatedArchiveKeepsTheOlderOnesModeAndOwner) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs POSIX modes, owners and umask";
#else
    struct Case {
        const char* what;
        bool older;          // an archive of that name exists
        fs::perms mode;      // its permission bits
        bool give_away;      // owned by another user and group (needs root)
        bool unprivileged;   // the run is not root's
        fs::perms expected;
    };
    const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
    const Case cases[] = {
        {"new archive", false, fs::perms::none, false, false,
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
        {"private", true, rw, false, false, rw},
        {"read-only", true, fs::perms::owner_read, false, false, fs::perms::owner_read},
        {"open to all", true, fs::perms::all, false, false, fs::perms::all},
        {"another owner's", true, rw, true, false, rw},
        {"unprivileged", true, rw | fs::perms::group_read, false, true, rw | fs::perms::group_read},
    };
    for (const Case& c : cases) {
        if ((c.give_away || c.unprivileged) && geteuid() != 0) continue;
        TempDir dir;
        fs::permissions(dir.path(), fs::perms::all);
        write_file(dir / "f", "data");
        const uid_t other = unprivileged_uid();
        if (c.older) {
            write_file(dir / "x.vorlix", "old");
            fs::permissions(dir / "x.vorlix", c.mode);
            if (c.give_away) {
                ASSERT_EQ(chown((dir / "x.vorlix").c_str(), 1234, 1234), 0);
            }
            if (c.unprivileged) {
                ASSERT_EQ(chown((dir / "x.vorlix").c_str(), other, static_cast<gid_t>(-1)), 0);
            }
        }
        RunOptions options;
        options.unprivileged = c.unprivileged;
        const mode_t saved = umask(027);  // inherited by the child
        const RunResult r = run_vorlix(dir.path(), {"-0", "x", "f"}, options);
        umask(saved);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(fs::status(dir / "x.vorlix").permissions(), c.expected) << c.what;
        EXPECT_EQ(read_file(dir / "x.vorlix").rfind("vorlix -0\r\n4\tf\r\n", 0), 0u) << c.what;
        struct stat st;
        ASSERT_EQ(stat((dir / "x.vorlix").c_str(), &st), 0);
        if (c.give_away) {
            EXPECT_EQ(st.st_uid, 1234u) << c.what;
            EXPECT_EQ(st.st_gid, 1234u) << c.what;
        }
        if (c.unprivileged) {
            EXPECT_EQ(st.st_uid, other) << c.what;
        }
    }
#endif
}

}  // namespace
}  // namespace vorlix::testing
