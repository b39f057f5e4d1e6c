// SPDX-License-Identifier: MIT
// What the program's entry sets up before the driver runs: the arguments in
// UTF-8 and the standard streams in binary. On POSIX systems both are so
// already. On Windows the arguments come from the wide command line
// (CommandLineToArgvW), since main's own argv is in the ANSI code page,
// which changes or drops every character outside it; and the standard
// streams start in text mode, which would turn each LF of an archive written
// to standard output into CR LF.
#pragma once

#include <string>
#include <vector>

namespace vorlix::platform {

class ProgramStart {
public:
    ProgramStart(int argc, char** argv);
    int argc() const { return static_cast<int>(pointers_.size()) - 1; }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;  // into words_, then nullptr
};

}  // namespace vorlix::platform
