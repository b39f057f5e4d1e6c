// SPDX-License-Identifier: MIT
// The entry of a run: options, mode, the usage text, the catch of every
// failure, the pause and the exit status. Options are only ever the first
// argument, and only when it is exactly two characters long or begins with
// "--" (--help, --version, and --bare before the other arguments; any
// other is refused).
#include "cli/command_line.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/console_output.hpp"
#include "cli/interrupt_cleanup.hpp"
#include "cli/terminal_progress.hpp"
#include "core/fatal_error.hpp"
#include "core/level_memory.hpp"
#include "driver/library.hpp"
#include "platform/files.hpp"

namespace vorlix {

namespace {

constexpr char kValidOptions[] = "Valid options are -0 through -9, -d, -l, -t, -h, --help, --version and --bare\n";

char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The run's messages on the console. Each is flushed at once: the
// driver's own flushes (after an image's report) are not seen here, and
// standard output is shown live and in step with standard error.
MessageSink console_sink(const Console& console) {
    return [out = console.out, err = console.err](MessageKind kind, std::string_view text) {
        MessageOutput* to = kind == MessageKind::REPORT ? out : err;
        to->write(text);
        to->flush();
    };
}

int run_settings(const RunSettings& settings, const Console& console, bool terminal) {
    if (settings.help) {
        print_usage(*console.out);
        return kExitDone;
    }
    if (settings.version) {
        console.out->print("vorlix %s\n", version());
        return kExitDone;
    }
    if (settings.name_count == 0) {
        print_usage(*console.out);
        return kExitFatal;
    }
    Options options;
    options.level = settings.level;
    options.threads = settings.threads;
    options.messages = console_sink(console);
    const std::string first = settings.names[0];
    options.bare = settings.bare;
    if (settings.list) return exit_status_of(library::list(first, options).exit_status);
    // The progress figures only for someone watching: never into a log or a pipe.
    const TerminalProgress progress(console.out);
    const ProgressDisplay* display = terminal ? progress.display() : nullptr;
    if (settings.test) return exit_status_of(library::test(first, options, display).exit_status);
    if (settings.extract || names_an_archive(first.c_str()))
        return exit_status_of(
            library::extract(first, settings.name_count >= 2 ? settings.names[1] : nullptr, options, display)
                .exit_status);
    const std::vector<std::string> inputs(settings.names, settings.names + settings.name_count);
    return exit_status_of(library::compress(first + ".vorlix", inputs, options, true, display).exit_status);
}

}  // namespace

void print_usage(MessageOutput& out) {
    const auto mb = [](int level) { return static_cast<unsigned long long>(level_memory_megabytes(level)); };
    out.print("vorlix archiver, version %s\n"
              "Free software: you may use, copy, change and share it; it comes with no warranty.\n"
              "\n"
              "To compress or extract, drop a file or folder on the vorlix icon.\n"
              "The output will be put in the same folder as the input.\n"
              "\n"
              "Or from a command window: To compress:\n"
              "  vorlix -level file               (compresses to file.vorlix)\n"
              "  vorlix -level archive files...   (creates archive.vorlix)\n"
              "  vorlix file                      (level -%d, pause when done)\n"
              "level: -0 = store, -1 -2 -3 = faster (uses up to %llu, %llu, %llu MB)\n"
              "-4 -5 -6 -7 -8 -9 = smaller (uses up to %llu, %llu, %llu, %llu, %llu, %llu MB)\n"
              "You may also compress directories.\n"
              "\n"
              "To extract or compare:\n"
              "  vorlix -d dir1/archive.vorlix      (extract to dir1)\n"
              "  vorlix -d dir1/archive.vorlix dir2 (extract to dir2)\n"
              "  vorlix archive.vorlix              (extract, pause when done)\n"
              "\n"
              "To test (decode everything, check every checksum, write nothing):\n"
              "  vorlix -t archive.vorlix\n"
              "\n"
              "To view contents: more < archive.vorlix\n"
              "  vorlix -l archive.vorlix           (list the files, sizes, times and modes)\n"
              "\n"
              "An archive ends with a trailer of checksums, times, modes and empty\n"
              "directories. --bare before the other arguments writes the bare format\n"
              "without it, or reads an archive as the bare format:\n"
              "  vorlix --bare -level archive files...\n"
              "\n"
              "  vorlix -h or --help                (this text)\n"
              "  vorlix --version                   (the version)\n"
              "\n",
              version(), kDefaultLevel, mb(1), mb(2), mb(3), mb(4), mb(5), mb(6), mb(7), mb(8), mb(9));
}

bool names_an_archive(const char* name) {
    static constexpr char kSuffix[] = "vorlix";
    const size_t length = std::strlen(name);
    if (length <= 7 || name[length - 7] != '.') return false;
    for (size_t k = 0; k < 6; ++k)
        if (fold_ascii(name[length - 6 + k]) != kSuffix[k]) return false;
    return true;
}

RunSettings parse_command_line(int argc, char** argv) {
    // A leading --threads=N sets the compression threads; the rest of the
    // command line (--bare included) reads as it would without it.
    static constexpr char kThreads[] = "--threads=";
    if (argc >= 2 && std::strncmp(argv[1], kThreads, sizeof kThreads - 1) == 0) {
        const char* digits = argv[1] + sizeof kThreads - 1;
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(digits, &end, 10);
        if (*digits < '0' || *digits > '9' || *end != 0 || errno != 0 || n < 1 || n > kMaxThreads)
            raise_fatal(Result::BAD_ARGUMENT, "Valid thread counts are 1 through 64");
        RunSettings settings = parse_command_line(argc - 1, argv + 1);
        settings.threads = static_cast<int>(n);
        settings.pause = false;
        return settings;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--bare") == 0) {
        RunSettings settings = parse_command_line(argc - 1, argv + 1);
        settings.bare = true;
        settings.pause = false;
        return settings;
    }
    RunSettings settings;
    settings.pause = argc <= 2;
    settings.names = argv + 1;
    settings.name_count = argc > 1 ? argc - 1 : 0;
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        settings.help = argv[1][2] == 'h';
        settings.version = !settings.help;
        ++settings.names;
        --settings.name_count;
        settings.pause = false;
    } else if (argc >= 2 && std::strncmp(argv[1], "--", 2) == 0) {
        // A long option this program does not know is a mistyped option,
        // not a file to archive (a file of such a name is given as ./--name).
        raise_fatal(Result::BAD_ARGUMENT, kValidOptions);
    } else if (argc >= 2 && std::strlen(argv[1]) == 2 && argv[1][0] == '-') {
        const char option = argv[1][1];
        if (option >= '0' && option <= '9')
            settings.level = option - '0';
        else if (option == 'd')
            settings.extract = true;
        else if (option == 'l')
            settings.list = true;
        else if (option == 't')
            settings.test = true;
        else if (option == 'h')
            settings.help = true;
        else
            raise_fatal(Result::BAD_ARGUMENT, kValidOptions);
        ++settings.names;
        --settings.name_count;
        settings.pause = false;
    }
    return settings;
}

int run_command_line(int argc, char** argv, const Console& console, bool terminal) {
    install_interrupt_cleanup();
    // Known before an unknown option can end the run; a recognised option clears it.
    bool pause = argc <= 2;
    int status = kExitDone;
    try {
        const RunSettings settings = parse_command_line(argc, argv);
        pause = settings.pause;
        status = run_settings(settings, console, terminal);
    } catch (const FatalError& error) {
        (error.stream == MessageStream::ERR ? console.err : console.out)->write(error.text.c_str());
        status = kExitFatal;
    }
    if (pause) {
        console.out->print("\nClose this window or press ENTER to continue...\n");
        console.out->flush();
        // Only someone at a terminal can press ENTER: a script whose input
        // is a pipe or a file must not hang here (nor eat its input).
        if (platform::is_terminal(console.in)) std::getc(console.in);
    }
    console.out->flush();
    console.err->flush();
    return status;
}

int run_command_line(int argc, char** argv) {
    ConsoleOutput out(stdout);
    ConsoleOutput err(stderr);
    return run_command_line(argc, argv, Console{out.output(), err.output(), stdin},
                            platform::is_terminal(stdout));
}

}  // namespace vorlix
