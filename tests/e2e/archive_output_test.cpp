// SPDX-License-Identifier: MIT
// End-to-end: the archive takes its name only when a compress run has
// finished. A run killed by a signal, or ended by a failure, leaves an older
// archive of the same name byte for byte as it was and no temporary file
// behind; inputs that are deleted or grow while the run is under way are
// reported and the other files are archived.
//
// To act at a known point of a run, the child writes its standard output
// into a pipe of one page that the test reads byte by byte: once the test has
// read "Creating archive ... file(s)...", the child can be at most the pipe
// and its output buffer ahead, so with more per-file output than that before
// the file of interest, the test knows that file has not been opened yet.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/vorlix_runner.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;

class PipedRun {
public:
    PipedRun(const fs::path& directory, const std::vector<std::string>& arguments) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        if (fcntl(out[0], F_SETPIPE_SZ, 4096) < 0) throw std::runtime_error("F_SETPIPE_SZ");
        std::FILE* err = std::tmpfile();
        if (!err) throw std::runtime_error("tmpfile");
        err_fd_ = dup(fileno(err));
        std::fclose(err);
        std::vector<std::string> argv_text = vorlix_command(arguments);
        std::vector<char*> argv;
        for (std::string& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            const int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(out[1], 1);
            dup2(err_fd_, 2);
            for (int fd = 3; fd < 1024; ++fd) close(fd);
            if (chdir(directory.c_str()) != 0) _exit(126);
            alarm(runs_under_emulator() ? 3600 : 300);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        out_fd_ = out[0];
    }
    ~PipedRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            finish();
        }
    }
    PipedRun(const PipedRun&) = delete;
    PipedRun& operator=(const PipedRun&) = delete;

    // Reads byte by byte until the output ends with `text`; false when the
    // output ended first.
    bool read_until(const std::string& text) {
        char c;
        while (!out_.ends_with(text)) {
            if (read(out_fd_, &c, 1) != 1) return false;
            out_ += c;
        }
        return true;
    }
    void send(int signal_number) { kill(pid_, signal_number); }

    // Reads the rest and waits for the child. status: the exit status, or
    // -1 when it was ended by a signal (then in `signal`).
    RunResult finish() {
        char block[4096];
        for (ssize_t n; (n = read(out_fd_, block, sizeof block)) > 0;) out_.append(block, static_cast<size_t>(n));
        close(out_fd_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        RunResult result;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        result.out = out_;
        for (ssize_t n; (n = pread(err_fd_, block, sizeof block, static_cast<off_t>(result.err.size()))) > 0;)
            result.err.append(block, static_cast<size_t>(n));
        close(err_fd_);
        return result;
    }
    int signal = 0;

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_;
};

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
    struct Case {
        int signal_number;
        const char* level;
    };
    const Case cases[] = {{SIGTERM, "-0"}, {SIGINT, "-5"}, {SIGHUP, "-1"}};
    for (const Case& c : cases) {
        TempDir dir;
        const std::string old_archive = "an older archive, not to be touched";
        write_file(dir / "x.vorlix", old_archive);
        std::vector<std::string> arguments{c.level, "x"};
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
}

// A signal the caller ignores (as under nohup) stays ignored, and the
// archive is completed.
TEST(ArchiveOutput, AnIgnoredSignalStaysIgnored) {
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
}

// Runs that end through the failure path (status 2) after the temporary
// file was made: the older archive stays, the temporary file goes.
TEST(ArchiveOutput, AFailedRunLeavesTheOlderArchive) {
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
}

// An input deleted after it was listed, and one that grew: each is
// reported (status 1), the deleted one is stored as bytes 255 of its listed
// size, the grown one as its first listed bytes, and every other file of
// the archive extracts exactly.
TEST(ArchiveOutput, InputsThatChangeWhileTheRunIsUnderWay) {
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
}

// The archive gets the permissions of a newly created file.
TEST(ArchiveOutput, TheArchiveHasTheModeOfANewFile) {
    TempDir dir;
    write_file(dir / "f", "data");
    write_file(dir / "x.vorlix", "old");
    fs::permissions(dir / "x.vorlix", fs::perms::owner_read);
    const mode_t saved = umask(027);  // inherited by the child
    const RunResult r = run_vorlix(dir.path(), {"-0", "x", "f"});
    umask(saved);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::status(dir / "x.vorlix").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(read_file(dir / "x.vorlix").rfind("vorlix -0\r\n4\tf\r\n", 0), 0u);
}

}  // namespace
}  // namespace vorlix::testing
