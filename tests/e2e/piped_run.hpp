// SPDX-License-Identifier: MIT
// A run of the vorlix binary that the test watches as it goes: the child
// writes its standard output into a pipe of one page that the test reads
// byte by byte, so the test can wait for a line and then act (change an
// input, send a signal) while the child is at most the pipe and its output
// buffer ahead. Standard input is /dev/null, standard error a file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/vorlix_runner.hpp"

namespace vorlix::testing {

class PipedRun {
public:
    PipedRun(const std::filesystem::path& directory, const std::vector<std::string>& arguments) {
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
            // Signals whose default dumps core (SIGQUIT, SIGXCPU) leave no core file.
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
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

}  // namespace vorlix::testing
