// SPDX-License-Identifier: MIT
// The one failure path of the program. Anything that must end the run
// throws a FatalError through one of the raise helpers below. The error
// carries what the run came to as a number (the public interface's Result),
// the file it concerns where there is one, the whole text that reports it
// and the stream it belongs on; nothing is printed where it is raised.
// Whoever catches it decides what becomes of it: the command line prints the
// text once, exactly as it stands, and the library turns the code, the file
// and the text into the vorlix::Error of its public interface.
#pragma once

#include <string>

#include "vorlix/vorlix.hpp"

namespace vorlix {

// Standard output (result lines, the program's own messages) or standard
// error (the operating system's error texts).
enum class MessageStream { OUT, ERR };

struct FatalError {
    std::string text;  // printed as it is, line ends included; empty: nothing to print
    MessageStream stream = MessageStream::OUT;
    Result code = Result::BAD_ARGUMENT;
    std::string subject;  // the file (archive, input) it concerns, as given; empty: none
};

// A message of the program's own, printed on standard output followed by a
// newline (a message that ends in a newline therefore leaves a blank line).
// A null message prints nothing.
[[noreturn]] void raise_fatal(Result code, const char* message);

// A text printed exactly as given on the given stream.
[[noreturn]] void raise_fatal(Result code, MessageStream stream, std::string text, std::string subject = {});

// printf-style, printed exactly as formatted; `subject` (may be null) is the
// file the failure concerns.
[[noreturn]] void raise_fatal_formatted(Result code, const char* subject, MessageStream stream, const char* format,
                                        ...) __attribute__((format(printf, 4, 5)));

// The operating system's reason for a failure with `name` (the name as
// printed): "name: reason\n" on standard error. `subject` is the file as
// given (null: `name` itself). ENOMEM is reported as OUT_OF_MEMORY whatever
// `code` says.
[[noreturn]] void raise_system_error(Result code, const char* name, int error_number, const char* subject = nullptr);

}  // namespace vorlix
