// SPDX-License-Identifier: MIT
// Runs the built vorlix binary as a child process in a directory of the
// test's choosing, with standard input fed from a string, and collects its
// standard output, standard error and exit status. Optional limits (file
// size, open files, address space) and a drop to an unprivileged user let
// tests provoke the operating-system failures the program must report.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_data.hpp"

// Windows (wine, where these tests run) gives the tests no symbolic links
// to plant: a test that needs one is skipped there, with the reason.
#if defined(_WIN32)
#define VORLIX_SKIP_WITHOUT_SYMBOLIC_LINKS() \
    GTEST_SKIP() << "no symbolic links to plant on Windows under wine (reparse points rest on review)"
#else
#define VORLIX_SKIP_WITHOUT_SYMBOLIC_LINKS() static_cast<void>(0)
#endif

namespace vorlix::testing {

struct RunOptions {
    std::string input;              // standard input
    bool unprivileged = false;      // when run as root, run the child as nobody
    long file_size_limit = -1;      // RLIMIT_FSIZE in bytes (SIGXFSZ ignored)
    long open_file_limit = -1;      // RLIMIT_NOFILE
    long address_space_limit = -1;  // RLIMIT_AS in bytes
    // Wait until the child has printed this text and then check that it is
    // still running (waiting for input) before standard input is written.
    std::string wait_for_output;
    // Standard input is a terminal (a pseudo-terminal the test writes
    // `input` into), with wait_for_output only.
    bool terminal_input = false;
    // Standard output is a terminal (a pseudo-terminal in raw mode, so that
    // the bytes arrive as written), without wait_for_output.
    bool terminal_output = false;
    // Standard error goes where standard output goes (one file, as with
    // 2>&1): RunResult::out holds both, in the order the bytes reached it.
    // Not with terminal_output.
    bool merged_output = false;
};

struct RunResult {
    int status = -1;  // exit status, or -1 when the child did not exit normally
    std::string out;
    std::string err;
    bool was_waiting = false;  // see RunOptions::wait_for_output
};

RunResult run_vorlix(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                     const RunOptions& options = {});

// The command line that runs vorlix with these arguments: the binary, or in
// a cross build the target's emulator followed by the binary.
std::vector<std::string> vorlix_command(const std::vector<std::string>& arguments);

// True when the binary runs under an emulator (a cross build): the
// emulator keeps the program's memory out of reach of an address-space
// limit, so tests of that limit cannot run there.
bool runs_under_emulator();

// A fresh directory under the system's temporary directory, removed with
// everything in it (permissions restored first) when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
// The user id an unprivileged child runs as (when the tests run as root).
uid_t unprivileged_uid();

// The text with every progress number ("%12d" and 12 backspaces) removed.
std::string strip_progress(const std::string& text);
// True when the text ends with the memory report line of a finished run.
bool ends_with_report(const std::string& text);
// Lines of a text (without their LF).
std::vector<std::string> lines_of(const std::string& text);

// n pseudo-random lowercase letters, the same for the same seed.
std::string letters(size_t n, uint32_t seed);

// The option of a compression level 0..9: "-0" .. "-9".
inline std::string level_option(int level) { return std::string{'-', static_cast<char>('0' + level)}; }

// A file to archive: its name (inside the source directory) and contents.
struct Source {
    std::string name;
    std::string bytes;
};

// Writes the sources to dir/src and runs "vorlix --bare -LEVEL ../x NAMES..."
// there, which creates dir/x.vorlix in the bare format (no trailer), whose
// end and layout the tests of damaged archives look at.
RunResult archive_sources(const TempDir& dir, int level, const std::vector<Source>& sources);

// An archive made by archive_sources, with where each file's share of the
// coded stream ends.
struct Archive {
    std::string bytes;
    // Per file, the archive offset where the bytes coded while the file was
    // compressed end (from the per-file coded sizes the compressor prints).
    std::vector<size_t> coded_ends;
};

// Archives the sources as dir/x.vorlix (the run must succeed).
Archive make_archive(const TempDir& dir, int level, const std::vector<Source>& sources);

// The archive that "vorlix --bare -LEVEL" writes for the files found under
// `extracted` with the given names (made in a fresh directory below `dir`):
// what an archive must be byte for byte if it extracted to those files.
std::string rearchived(const TempDir& dir, int level, const std::filesystem::path& extracted,
                       const std::vector<std::string>& names);

// Level-0 archives made by hand. plain_blocks: one DEFAULT block per
// non-empty content; level0_archive: a well-formed header for the files and
// their blocks.
std::string plain_blocks(const std::vector<std::string>& contents);
std::string level0_archive(const std::vector<Source>& files);

// Everything under a directory, by relative path (UTF-8, "/" between
// components, on every system): a file's contents, "dir",
// or "-> " and the target of a symbolic link (which is not followed).
std::map<std::string, std::string> tree_of(const std::filesystem::path& root);

}  // namespace vorlix::testing
