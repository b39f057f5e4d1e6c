// The one failure path of the program. Anything that must end the run
// throws a FatalError through raise_fatal; only the command-line entry
// catches it, prints its message (if any) and chooses the exit status.
#pragma once

namespace vorlix {

struct FatalError {
    // A constant text, or null when the reason was already printed
    // (for example the operating system's error text for a path).
    const char* message;
};

[[noreturn]] inline void raise_fatal(const char* message) { throw FatalError{message}; }

}  // namespace vorlix
