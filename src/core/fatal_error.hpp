// SPDX-License-Identifier: MIT
// The one failure path of the program. Anything that must end the run
// throws a FatalError through raise_fatal. The error carries the whole text
// that reports it and the stream it belongs on; nothing is printed where it
// is raised. Whoever catches it decides what becomes of the text: the
// command line prints it once, exactly as it stands, and the library turns
// it into the vorlix::Error of its public interface.
#pragma once

#include <string>

namespace vorlix {

// Standard output (result lines, the program's own messages) or standard
// error (the operating system's error texts).
enum class MessageStream { OUT, ERR };

struct FatalError {
    std::string text;  // printed as it is, line ends included; empty: nothing to print
    MessageStream stream = MessageStream::OUT;
};

// A message of the program's own, printed on standard output followed by a
// newline (a message that ends in a newline therefore leaves a blank line).
// A null message prints nothing.
[[noreturn]] void raise_fatal(const char* message);

// A text printed exactly as given on the given stream.
[[noreturn]] void raise_fatal(MessageStream stream, std::string text);

// printf-style, printed exactly as formatted.
[[noreturn]] void raise_fatal_formatted(MessageStream stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The operating system's reason for a failure with `name`: "name: reason\n"
// on standard error.
[[noreturn]] void raise_system_error(const char* name, int error_number);

}  // namespace vorlix
