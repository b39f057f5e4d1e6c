// SPDX-License-Identifier: MIT
// The command line's console: standard output (reports, the usage text,
// the progress figures) and standard error (warnings and failures) as the
// driver's message outputs. The streams keep the buffering the C library
// gave them, and the command line flushes standard output after each
// message, so on a terminal, or in a log that takes both, the two
// interleave exactly as they were printed.
//
// How the bytes reach the system is the system's part: elsewhere they are
// written to the stream as they are; on Windows a stream that is a console
// gets its UTF-8 text through the console's wide-character call, so that a
// name beyond ASCII shows as itself whatever the console's code page, and a
// redirected one gets the bytes (console_output_win32.cpp).
#pragma once

#include <cstdio>

#include "driver/message_output.hpp"

namespace vorlix {

// What the system's part keeps of a stream: the stream, and on Windows the
// console it is (null when it is none).
struct ConsoleStream {
    std::FILE* stream = nullptr;
    void* console = nullptr;
};

// The receiver for `stream`, which may fill in stream.console; `stream`
// must outlive the receiver.
MessageOutput::Backend console_backend(ConsoleStream& stream);

class ConsoleOutput {
public:
    explicit ConsoleOutput(std::FILE* stream) : stream_{stream}, output_(console_backend(stream_)) {}
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

    MessageOutput* output() { return &output_; }

private:
    ConsoleStream stream_;
    MessageOutput output_;
};

}  // namespace vorlix
