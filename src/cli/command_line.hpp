// SPDX-License-Identifier: MIT
// The command line and run modes: option parsing, the choice between
// compressing, extracting and listing, the usage text, the pause that holds
// a dropped-on console window open, the progress figures on a terminal, the
// signal handlers that remove an unfinished archive, the exit status, and
// the one place where the command line catches a FatalError and prints its
// text on its stream. It is a client of the library: the runs go through
// its internal interface (src/driver/library.hpp), which passes every
// message to the command line's sink (standard output for reports,
// standard error for warnings: cli/console_output.hpp). Nothing here is
// part of libvorlix.
//
// Exit status: 0 when everything asked was done; 1 when the run finished but
// some file was not archived, not extracted, or differs from the archive;
// 2 when a file or the data is damaged, or the run ended through the
// fatal-error path.
#pragma once

#include <cstdio>

#include "driver/console.hpp"
#include "driver/run_status.hpp"
#include "vorlix/vorlix.hpp"

namespace vorlix {

inline constexpr int kExitDone = 0;
inline constexpr int kExitSomeFiles = 1;
inline constexpr int kExitFatal = 2;

// The exit status of a run that finished, from what the run came to.
constexpr int exit_status_of(int run_status) {
    return run_status == kRunComplete ? kExitDone : run_status == kRunSomeFiles ? kExitSomeFiles : kExitFatal;
}
inline constexpr int kMaxThreads = 64;

struct RunSettings {
    bool pause = false;    // at most one argument: the program was started by dropping a file on it
    bool extract = false;  // the option -d, or an archive name as first argument
    bool list = false;     // the option -l: show the archive's header
    bool test = false;     // the option -t: decode and check everything, write nothing
    bool bare = false;     // a leading --bare: write, or read, the bare format without a trailer
    bool help = false;     // -h or --help: the usage text, and nothing else
    bool version = false;  // --version
    int level = kDefaultLevel;  // a digit option; an extract run takes it from the archive
    int threads = 0;       // --threads=N before the other arguments; 0: the program's choice
    char** names = nullptr;  // the arguments left after the option
    int name_count = 0;
};

// True for a name longer than 7 characters that ends in ".vorlix", the
// letters compared without regard to ASCII case.
bool names_an_archive(const char* name);

// The usage text (-h, --help, or no names to work on): two banner lines,
// the version in the first, then the ways to run the program.
void print_usage(MessageOutput& out);

// Decides options and mode. An unknown two-character option ends the run
// through raise_fatal; settings.pause is known before that can happen. A
// first argument of exactly --help or --version asks for that and clears
// the pause.
RunSettings parse_command_line(int argc, char** argv);

// Runs the program on the argument vector (program name first) and returns
// the exit status: printing on the console's two outputs, its pause reading
// from console.in, and the progress figures shown when `terminal` says
// someone watches the reports on a terminal. The second form is the
// program's: standard output, standard error and standard input.
int run_command_line(int argc, char** argv, const Console& console, bool terminal);
int run_command_line(int argc, char** argv);

}  // namespace vorlix
