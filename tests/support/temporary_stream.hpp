// SPDX-License-Identifier: MIT
// A temporary stream for the tests: an unnamed file for reading and writing,
// gone once closed. On Windows not std::tmpfile(), which msvcrt creates in
// the root of the current drive (where a normal user may not write, and
// where under wine it failed now and then with tests running in parallel),
// but the program's own temporary file in the user's temporary directory.
#pragma once

#include <cstdio>

#include "platform/files.hpp"

namespace vorlix::testing {

inline std::FILE* temporary_stream() {
#if defined(_WIN32)
    return platform::temporary_file();
#else
    return std::tmpfile();
#endif
}

}  // namespace vorlix::testing
