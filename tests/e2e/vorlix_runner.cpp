/*
 * Runs the vorlix binary as a child process and hands back its exit status and captured output,
 * with helpers for scratch directories, whole files and the captured text. Everything the child
 * needs is opened before the fork; the child then sets its streams, directory, user and limits, in
 * that order, before execv. Parent and child share the open output files, so the parent can poll
 * them during the run.
 */
#include "e2e/vorlix_runner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vorlix::testing {

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

// pread leaves the shared offset alone; the child appends (O_APPEND), so
// reading while it runs cannot move where it writes.
std::string read_all(int fd) {
    std::string text;
    char block[65536];
    for (ssize_t n; (n = pread(fd, block, sizeof block, static_cast<off_t>(text.size()))) > 0;)
        text.append(block, static_cast<size_t>(n));
    return text;
}

int anonymous_file() {
    std::FILE* f = std::tmpfile();
    if (!f) throw std::runtime_error("tmpfile");
    // Closing the stream also closes its descriptor, so the duplicate is what keeps the nameless
    // file alive; the caller must close it.
    int fd = dup(fileno(f));
    std::fclose(f);
    fcntl(fd, F_SETFL, O_APPEND);
    return fd;
}

void set_limit(int resource, long value) {
    // Negative means the inherited limit stays, while 0 is a real limit.
    if (value < 0) return;
    rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    setrlimit(resource, &limit);
}

}  // namespace

uid_t unprivileged_uid() { return kNobody; }

RunResult run_vorlix(const fs::path& directory, const std::vector<std::string>& arguments, const RunOptions& options) {
    // Files take any amount of output, so the child cannot block on a full pipe while the parent
    // sits in waitpid.
    const int out_fd = anonymous_file();
    const int err_fd = anonymous_file();
    int in_pipe[2] = {-1, -1};
    int in_fd = -1;
    const bool piped = !options.wait_for_output.empty();
    if (piped) {
        if (pipe(in_pipe) != 0) throw std::runtime_error("pipe");
    } else {
        in_fd = anonymous_file();
        if (write(in_fd, options.input.data(), options.input.size()) != static_cast<ssize_t>(options.input.size()))
            throw std::runtime_error("write");
        // The child shares this offset; left at the end after the write, it would read end of file
        // at once.
        lseek(in_fd, 0, SEEK_SET);
    }

    std::vector<std::string> argv_text{VORLIX_BINARY};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers refer into argv_text, which must stay unchanged until execv.
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        dup2(piped ? in_pipe[0] : in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        if (piped) {
            close(in_pipe[0]);
            // If the child kept its own write end, it would never see end of input.
            close(in_pipe[1]);
        } else {
            close(in_fd);
        }
        close(out_fd);
        close(err_fd);
        if (chdir(directory.c_str()) != 0) _exit(126);
        if (options.unprivileged && geteuid() == 0) {
            // The group goes first, because setgid would be refused once setuid has given up root.
            if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
        }
        // By default this signal kills the process; ignored, which survives execv, it lets the
        // oversized write fail with an error instead.
        if (options.file_size_limit >= 0) signal(SIGXFSZ, SIG_IGN);
        set_limit(RLIMIT_FSIZE, options.file_size_limit);
        set_limit(RLIMIT_NOFILE, options.open_file_limit);
        set_limit(RLIMIT_AS, options.address_space_limit);
        alarm(300);  // a hung run fails its test instead of the whole suite
        execv(argv[0], argv.data());
        _exit(127);
    }

    RunResult result;
    if (piped) {
        close(in_pipe[0]);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (read_all(out_fd).find(options.wait_for_output) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A child that does not stop for input gets time to exit, so that it is not taken for a
        // waiting one.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int status = 0;
        // Zero means still running. Otherwise this call has already reaped the child, so the
        // branch below returns without a second waitpid.
        result.was_waiting = waitpid(child, &status, WNOHANG) == 0;
        if (write(in_pipe[1], options.input.data(), options.input.size()) < 0) {
        }
        close(in_pipe[1]);
        if (!result.was_waiting) {
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            result.out = read_all(out_fd);
            result.err = read_all(err_fd);
            close(out_fd);
            close(err_fd);
            return result;
        }
    } else {
        close(in_fd);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal, the alarm included, reports -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_all(out_fd);
    result.err = read_all(err_fd);
    close(out_fd);
    close(err_fd);
    return result;
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vorlix-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
    // Unprivileged children work in here too.
    fs::permissions(path_, fs::perms::all);
}

TempDir::~TempDir() {
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Adding owner rights before the iterator advances lets it enter a directory that a test
        // had locked. Symlinks are skipped because permissions would follow them to their targets.
        if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

fs::path test_data() { return VORLIX_TEST_DATA; }

std::string strip_progress(const std::string& text) {
    // In this literal \b is a real backspace, not a word boundary: nine spaces, "345" and twelve
    // backspaces vanish together.
    static const std::regex progress("[ 0-9]{12}\b{12}");
    return std::regex_replace(text, progress, "");
}

bool ends_with_report(const std::string& text) {
    static const std::regex report("(^|\n)Time [0-9]+\\.[0-9][0-9] sec, used [0-9]+ bytes of memory\n$");
    return std::regex_search(text, report);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t next; (next = text.find('\n', at)) != std::string::npos; at = next + 1)
        lines.push_back(text.substr(at, next - at));
    // Text after the last newline counts as a line, but a final newline adds none: "a\n\nb" gives
    // "a", "", "b", and "a\n" just "a".
    if (at < text.size()) lines.push_back(text.substr(at));
    return lines;
}

}  // namespace vorlix::testing
