// SPDX-License-Identifier: MIT
// File operations on POSIX systems: the C library's own.
#include "platform/files.hpp"

#include <unistd.h>

#include <cerrno>

namespace vorlix::platform {

std::FILE* open_for_reading(const char* path) { return std::fopen(path, "rb"); }

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

int replace_file(const char* from, const char* to) { return std::rename(from, to) == 0 ? 0 : errno; }

}  // namespace vorlix::platform
