// SPDX-License-Identifier: MIT
// The program's start on POSIX systems: the arguments as given.
#include "platform/program_start.hpp"

namespace vorlix::platform {

ProgramStart::ProgramStart(int argc, char** argv) : words_(argv, argv + argc) {
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
}

}  // namespace vorlix::platform
