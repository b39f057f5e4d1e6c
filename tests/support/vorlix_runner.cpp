// SPDX-License-Identifier: MIT
#include "support/vorlix_runner.hpp"

#include "e2e/vorlix_emulator.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temporary_stream.hpp"

namespace vorlix::testing {

namespace fs = std::filesystem;

#if defined(_WIN32)
namespace {

// Windows' rules for one argument of a command line (CommandLineToArgvW):
// quoted, with the backslashes before a quote (or the closing one) doubled.
void append_quoted(std::wstring& line, const std::wstring& argument) {
    // Even an empty argument gets its pair of quotes, since without them it would vanish from the
    // child's argument list.
    line += L'"';
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            // Backslashes are held back until the next character is known: before an ordinary one
            // they go out unchanged, so C:\x stays as it is.
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes 1 * 2 + 1 = 3: two stand for the backslash itself,
        // the third escapes the quote.
        if (c == L'"') backslashes = backslashes * 2 + 1;
        line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // A trailing backslash would otherwise escape the closing quote and run this argument into the
    // next one.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// An inheritable temporary file for one standard stream of the child.
HANDLE stream_file() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    wchar_t directory[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    // With 0 as the unique number, GetTempFileNameW picks a free name and creates the file, so
    // CREATE_ALWAYS below opens an existing empty file.
    if (GetTempPathW(MAX_PATH + 1, directory) == 0 || GetTempFileNameW(directory, L"vxt", 0, name) == 0)
        throw std::runtime_error("GetTempFileNameW");
    // The file goes away by itself once its last handle is closed, the child's inherited one
    // included.
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileW");
    return file;
}

// The child's inherited handle shares its file pointer with this one, so after a run it stands
// behind the last byte written and must be set back first.
std::string read_all(HANDLE file) {
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    std::string text;
    char block[65536];
    DWORD got = 0;
    while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) text.append(block, got);
    return text;
}

}  // namespace

// Tests that need these are not built for Windows (see tests/CMakeLists.txt).
uid_t unprivileged_uid() { return 0; }

bool runs_under_emulator() { return false; }

std::vector<std::string> vorlix_command(const std::vector<std::string>& arguments) {
    std::vector<std::string> command;
    command.emplace_back(VORLIX_BINARY);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

RunResult run_vorlix(const fs::path& directory, const std::vector<std::string>& arguments, const RunOptions& options) {
    // Refused rather than ignored, so that no test passes without the condition it asked for.
    if (options.unprivileged || options.file_size_limit >= 0 || options.open_file_limit >= 0 ||
        options.address_space_limit >= 0 || !options.wait_for_output.empty() || options.terminal_input ||
        options.terminal_output)
        throw std::runtime_error("limits, users, terminals and waiting runs are not available on Windows");
    HANDLE in = stream_file();
    HANDLE out = stream_file();
    // Merged output uses one handle for both streams: with a single file pointer, bytes land in
    // the order they are written. It must then be closed only once, as below.
    HANDLE err = options.merged_output ? out : stream_file();
    DWORD written = 0;
    if (!options.input.empty() &&
        !WriteFile(in, options.input.data(), static_cast<DWORD>(options.input.size()), &written, nullptr))
        throw std::runtime_error("WriteFile");
    // Writing moved the pointer that the child will share; left there, the child would see the end
    // of its input at once.
    SetFilePointer(in, 0, nullptr, FILE_BEGIN);
    // Names and arguments are UTF-8 in the tests; the child gets them in UTF-16.
    std::wstring line;
    for (const std::string& word : vorlix_command(arguments)) {
        if (!line.empty()) line += L' ';
        append_quoted(line, fs::path(std::u8string(word.begin(), word.end())).wstring());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const std::wstring where = directory.wstring();
    // CreateProcessW may write into the command line, hence the mutable buffer. The first TRUE
    // lets the child inherit the three stream handles.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, where.c_str(), &startup, &process))
        throw std::runtime_error("CreateProcessW");
    RunResult result;
    // A hung run fails its test instead of the whole suite.
    if (WaitForSingleObject(process.hProcess, 600 * 1000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 255);
    DWORD code = 0;
    // A crash ends with a large code, such as 0xC0000005 for an access violation. Being above 255
    // it becomes -1, as for a child killed by a signal elsewhere.
    result.status = GetExitCodeProcess(process.hProcess, &code) && code < 256 ? static_cast<int>(code) : -1;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result.out = read_all(out);
    if (!options.merged_output) {
        result.err = read_all(err);
        CloseHandle(err);
    }
    CloseHandle(in);
    CloseHandle(out);
    return result;
}

TempDir::TempDir() {
    for (int attempt = 0;; ++attempt) {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = fs::temp_directory_path() /
                ("vorlix-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(stamp));
        // False means that the directory already exists, perhaps from another TempDir of this
        // process; the next round tries a new time stamp. Other errors throw.
        if (fs::create_directory(path_)) break;
        if (attempt == 100) throw std::runtime_error("create_directory");
    }
}

TempDir::~TempDir() {
    // The overload with an error code keeps the destructor from throwing when something cannot be
    // removed.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

#else
namespace {

// Serves as both the user id and the group id of an unprivileged child.
constexpr uid_t kNobody = 65534;

// pread leaves the shared offset alone; the child appends (O_APPEND), so
// reading while it runs cannot move where it writes.
std::string read_all(int fd) {
    std::string text;
    char block[65536];
    // The offset is the length gathered so far, so each read goes on where the last one ended.
    // Each call starts again at byte 0 and returns the whole output up to now.
    for (ssize_t n; (n = pread(fd, block, sizeof block, static_cast<off_t>(text.size()))) > 0;)
        text.append(block, static_cast<size_t>(n));
    return text;
}

// A pseudo-terminal in raw mode: [0] the side the child uses, [1] the test's.
void open_terminal(int ends[2]) {
    int controller = -1, device = -1;
    if (openpty(&controller, &device, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    termios mode{};
    tcgetattr(device, &mode);
    // Raw mode turns off echo, line editing and output translation; otherwise a "\n" from the
    // child would arrive as "\r\n".
    cfmakeraw(&mode);
    tcsetattr(device, TCSANOW, &mode);
    // The same order as pipe() gives for standard input, child's end first, so run_vorlix can
    // treat a pipe and a terminal alike.
    ends[0] = device;
    ends[1] = controller;
}

int anonymous_file() {
    std::FILE* f = ::vorlix::testing::temporary_stream();
    if (!f) throw std::runtime_error("tmpfile");
    // The duplicate keeps the unnamed file alive after fclose. The caller owns it and must close
    // it.
    int fd = dup(fileno(f));
    std::fclose(f);
    // The flag belongs to the open file, not to the descriptor, so it also holds for the copies
    // the child gets. Reading still follows the offset.
    fcntl(fd, F_SETFL, O_APPEND);
    return fd;
}

void set_limit(int resource, long value) {
    // Negative is the default in RunOptions and leaves the inherited limit in place; 0 is a real
    // limit.
    if (value < 0) return;
    // The hard limit is lowered along with the soft one, so that an unprivileged child cannot
    // raise it again.
    rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    setrlimit(resource, &limit);
}

}  // namespace

uid_t unprivileged_uid() { return kNobody; }

// kVorlixEmulator is a list of words ended by a null pointer; a null first entry means that the
// binary runs directly.
bool runs_under_emulator() { return kVorlixEmulator[0] != nullptr; }

std::vector<std::string> vorlix_command(const std::vector<std::string>& arguments) {
    std::vector<std::string> command;
    for (const char* const* word = kVorlixEmulator; *word != nullptr; ++word) command.emplace_back(*word);
    command.emplace_back(VORLIX_BINARY);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// The child's output goes to unnamed files, so it cannot block on a full pipe while the test
// waits; only a terminal must be read during the run. Input lies ready in a file, unless
// wait_for_output asks for a pipe or terminal written to later. Failures to set up the run throw;
// those inside the child show as status 126 or 127.
RunResult run_vorlix(const fs::path& directory, const std::vector<std::string>& arguments, const RunOptions& options) {
    int terminal_out[2] = {-1, -1};
    if (options.terminal_output) open_terminal(terminal_out);
    const int out_fd = options.terminal_output ? terminal_out[0] : anonymous_file();
    if (options.merged_output && options.terminal_output)
        throw std::runtime_error("merged output is not offered with a terminal");
    // A duplicate rather than the same number, so that both descriptors can be closed separately.
    // Both append to one file, which keeps the order of the bytes.
    const int err_fd = options.merged_output ? dup(out_fd) : anonymous_file();
    int in_pipe[2] = {-1, -1};
    int in_fd = -1;
    // Only wait_for_output leads to a pipe or an input terminal; terminal_input without it has no
    // effect.
    const bool piped = !options.wait_for_output.empty();
    if (piped) {
        if (options.terminal_input)
            open_terminal(in_pipe);
        else if (pipe(in_pipe) != 0)
            throw std::runtime_error("pipe");
    } else {
        in_fd = anonymous_file();
        if (write(in_fd, options.input.data(), options.input.size()) != static_cast<ssize_t>(options.input.size()))
            throw std::runtime_error("write");
        // The child shares this offset and would otherwise start reading at the end.
        lseek(in_fd, 0, SEEK_SET);
    }

    // argv points into these strings, so they must stay unchanged until execv. Both are built
    // before the fork, which leaves the child little to do.
    std::vector<std::string> argv_text = vorlix_command(arguments);
    std::vector<char*> argv;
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
            // A pipe reports its end only when the last writer has closed it, so the child must
            // not keep a copy of the writing end of its own input.
            close(in_pipe[1]);
        } else {
            close(in_fd);
        }
        // Only the standard streams are inherited, so that descriptor limits
        // mean the same whatever the test runner had open.
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        // Done before the change of user, so the directory is entered with the test's own rights.
        // _exit leaves out the exit handlers and the buffered output copied from the test process.
        if (chdir(directory.c_str()) != 0) _exit(126);
        // Without root the child already runs as an ordinary user, and setuid would fail.
        if (options.unprivileged && geteuid() == 0) {
            // The group must go first: after setuid the process no longer has the right to change
            // it.
            if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
        }
        // An ignored signal stays ignored across execv, so a write beyond the limit fails with
        // EFBIG, which the program can report, instead of killing it.
        if (options.file_size_limit >= 0) signal(SIGXFSZ, SIG_IGN);
        set_limit(RLIMIT_FSIZE, options.file_size_limit);
        // The standard streams count too: a limit of 4 leaves room for one further open file at a
        // time.
        set_limit(RLIMIT_NOFILE, options.open_file_limit);
        set_limit(RLIMIT_AS, options.address_space_limit);
        // A hung run fails its test instead of the whole suite; an emulated
        // processor runs some tens of times slower.
        alarm(runs_under_emulator() ? 3600 : 300);
        // The alarm set above stays pending across execv. A child it kills has not exited
        // normally, so its status becomes -1.
        execv(argv[0], argv.data());
        // Reached only when execv fails.
        _exit(127);
    }

    RunResult result;
    // The ended child's status and both streams, read from their files.
    const auto collect = [&](int status) {
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = read_all(out_fd);
        if (!options.merged_output) result.err = read_all(err_fd);
        close(out_fd);
        close(err_fd);
        return result;
    };
    if (piped) {
        // With this copy closed only the child can read the pipe, so a write after its end fails
        // instead of filling a pipe that has no reader.
        close(in_pipe[0]);
        // After 60 seconds without the text the run goes on and the input is still written; the
        // test has to check the output itself.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (read_all(out_fd).find(options.wait_for_output) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Gives a child that prints the text and then ends the time to do so, or it would be taken
        // for a waiting one.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int status = 0;
        // With WNOHANG, 0 means still running. If the child has ended, this call collects its
        // status, which cannot be fetched a second time.
        result.was_waiting = waitpid(child, &status, WNOHANG) == 0;
        // A child that ended without reading leaves a pipe no one reads:
        // the write fails, and must not end the test with SIGPIPE.
        const auto saved = signal(SIGPIPE, SIG_IGN);
        if (write(in_pipe[1], options.input.data(), options.input.size()) < 0) {
        }
        signal(SIGPIPE, saved);
        // A terminal that goes away may drop what was typed into it: it
        // stays until the child has ended.
        if (!options.terminal_input) close(in_pipe[1]);
        // The child is already reaped: another waitpid would fail and leave its status at 0, which
        // would read as success.
        if (!result.was_waiting) {
            if (options.terminal_input) close(in_pipe[1]);
            return collect(status);
        }
    } else {
        close(in_fd);
    }
    if (options.terminal_output) {
        // Read as the child writes (a terminal holds little); the read fails
        // once the child has closed its side.
        close(out_fd);
        char block[4096];
        for (ssize_t n; (n = read(terminal_out[1], block, sizeof block)) > 0;)
            result.out.append(block, static_cast<size_t>(n));
        close(terminal_out[1]);
        int status = 0;
        // Only after the reading: a child blocked on a full terminal would never end if it were
        // waited for first.
        waitpid(child, &status, 0);
        // collect() does not fit here: out_fd is closed, and the output was gathered while the
        // child ran.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.err = read_all(err_fd);
        close(err_fd);
        return result;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (piped && options.terminal_input) close(in_pipe[1]);
    return collect(status);
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vorlix-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    // mkdtemp has replaced the X's in place. It makes the directory accessible to its owner alone,
    // which is why the permissions are widened next.
    path_ = pattern;
    // Unprivileged children work in here too.
    fs::permissions(path_, fs::perms::all);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may have taken rights away, and remove_all cannot empty a directory it may not enter
    // or write to. Each directory gets its rights back before the increment descends into it.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Changing permissions follows a symbolic link and would reach its target, perhaps outside
        // this directory.
        if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

#endif

// A file that cannot be opened gives an empty string, just as an empty file does.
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


std::string strip_progress(const std::string& text) {
    std::string kept;
    for (size_t at = 0; at < text.size();) {
        // A progress field is 12 characters and 12 backspaces, 24 bytes in all. The number 42
        // comes as ten spaces, "42" and the backspaces, and is dropped as a whole.
        bool progress = at + 24 <= text.size();
        for (size_t k = 0; progress && k < 12; ++k)
            progress = text[at + k] == ' ' || (text[at + k] >= '0' && text[at + k] <= '9');
        for (size_t k = 12; progress && k < 24; ++k) progress = text[at + k] == '\b';
        if (progress) {
            at += 24;
        } else {
            // Only one byte is kept before trying again, so a field is also found right behind
            // ordinary spaces or digits.
            kept += text[at++];
        }
    }
    return kept;
}

namespace {

// Consumes one or more digits at `at`.
bool digits(const std::string& text, size_t& at) {
    const size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at > start;
}

// Moves `at` only on a match; a text that ends too early compares as different.
bool literal(const std::string& text, size_t& at, const std::string& word) {
    if (text.compare(at, word.size(), word) != 0) return false;
    at += word.size();
    return true;
}

}  // namespace

// "Time %1.2f sec, used %d bytes of memory\n" as the last line.
bool ends_with_report(const std::string& text) {
    if (text.empty() || text.back() != '\n') return false;
    // The search starts before the final LF. For a text of just "\n" the position wraps round to
    // npos, the LF itself is found, and the match below fails at the end of the text.
    const size_t line = text.rfind('\n', text.size() - 2);
    size_t at = line == std::string::npos ? 0 : line + 1;
    const size_t start = at;
    // The 3 stands for the point and exactly two decimals: in "Time 0.05 sec" the point is at 6
    // and the digits end at 9.
    if (!literal(text, at, "Time ") || !digits(text, at) || !literal(text, at, ".") || !digits(text, at) ||
        at - text.find('.', start) != 3 || !literal(text, at, " sec, used ") || !digits(text, at) ||
        !literal(text, at, " bytes of memory\n"))
        return false;
    return at == text.size();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t next; (next = text.find('\n', at)) != std::string::npos; at = next + 1)
        lines.push_back(text.substr(at, next - at));
    // A last line without LF counts too, while a final LF adds no empty line: "a\n\nb" gives "a",
    // "" and "b".
    if (at < text.size()) lines.push_back(text.substr(at));
    return lines;
}

std::string letters(size_t n, uint32_t seed) {
    std::string s(n, 'a');
    for (char& c : s) {
        // Unsigned arithmetic wraps modulo 2^32, so every platform gets the same letters. The
        // upper half is used because the low bits of such a generator repeat quickly. Seed 1 gives
        // 1103527590, whose upper half 16838 leaves 16 modulo 26: 'q'.
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>('a' + (seed >> 16) % 26);
    }
    return s;
}

namespace {

RunResult archive_in(const fs::path& dir, int level, const std::vector<Source>& sources) {
    fs::create_directory(dir / "src");
    // The child runs in dir/src, so "../x" puts the archive beside the sources and the names need
    // no directory part.
    std::vector<std::string> arguments = {"--bare", level_option(level), "../x"};
    for (const Source& s : sources) {
        write_file(dir / "src" / s.name, s.bytes);
        arguments.push_back(s.name);
    }
    return run_vorlix(dir / "src", arguments);
}

}  // namespace

RunResult archive_sources(const TempDir& dir, int level, const std::vector<Source>& sources) {
    return archive_in(dir.path(), level, sources);
}

Archive make_archive(const TempDir& dir, int level, const std::vector<Source>& sources) {
    const RunResult r = archive_sources(dir, level, sources);
    if (r.status != 0) throw std::runtime_error("archiving failed: " + r.out + r.err);
    Archive archive{read_file(dir / "x.vorlix"), {}};
    // The coded stream begins right behind the first 0x1A, which closes the header.
    size_t end = archive.bytes.find('\x1a') + 1;
    const std::vector<std::string> lines = lines_of(strip_progress(r.out));
    for (const Source& s : sources) {
        const std::string head = s.name + " " + std::to_string(s.bytes.size()) + " -> ";
        // Takes the last word of the file's line, ignoring spaces at its end. If the stream begins
        // at 31, "a.txt 1000 -> 321" moves the end to 352, where the next file's share begins.
        for (const std::string& line : lines)
            if (line.rfind(head, 0) == 0) end += std::stoul(line.substr(line.find_last_of(' ', line.find_last_not_of(' ')) + 1));
        archive.coded_ends.push_back(end);
    }
    return archive;
}

std::string rearchived(const TempDir& dir, int level, const fs::path& extracted, const std::vector<std::string>& names) {
    std::vector<Source> sources;
    for (const std::string& name : names) sources.push_back({name, read_file(extracted / name)});
    const fs::path again = dir / "again";
    // Clears what an earlier call left. The separate directory also keeps dir/x.vorlix, which
    // make_archive wrote, from being overwritten.
    fs::remove_all(again);
    fs::create_directory(again);
    const RunResult r = archive_in(again, level, sources);
    if (r.status != 0) throw std::runtime_error("archiving failed: " + r.out + r.err);
    return read_file(again / "x.vorlix");
}

std::string plain_blocks(const std::vector<std::string>& contents) {
    std::string blocks;
    for (const std::string& c : contents) {
        // An empty block would not decode to nothing: the block decoder takes its header as
        // standing for one byte.
        if (c.empty()) continue;
        const uint32_t n = static_cast<uint32_t>(c.size());
        // Type 0, then the length with its highest byte first: 258 bytes give 0, 0, 0, 1, 2. The
        // string comes first so that each + appends a character instead of adding numbers.
        blocks += std::string(1, '\0') + static_cast<char>(n >> 24) + static_cast<char>(n >> 16) +
                  static_cast<char>(n >> 8) + static_cast<char>(n) + c;
    }
    return blocks;
}

std::string level0_archive(const std::vector<Source>& files) {
    std::string header = "vorlix -0\r\n";
    std::vector<std::string> contents;
    for (const Source& f : files) {
        // An empty file is listed with size 0, though plain_blocks writes no block for it.
        header += std::to_string(f.bytes.size()) + "\t" + f.name + "\r\n";
        contents.push_back(f.bytes);
    }
    return header + "\x1a" + plain_blocks(contents);
}

std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        std::string what;
        // Tested first, because is_directory follows a link and would report its target.
        if (it->is_symlink())
            what = "-> " + fs::read_symlink(p).string();
        else if (it->is_directory())
            what = "dir";
        else
            what = read_file(p);
        // UTF-8 on every system (Windows' generic_string would go through its code page).
        const std::u8string relative = fs::relative(p, root).generic_u8string();
        // The characters of a u8string have their own type, so the bytes are copied one by one
        // into an ordinary string.
        found[std::string(relative.begin(), relative.end())] = what;
    }
    return found;
}

}  // namespace vorlix::testing
