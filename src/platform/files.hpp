// SPDX-License-Identifier: MIT
// The file operations whose behaviour differs between the systems, for the
// driver and the command line: opening by a UTF-8 name, whether a stream is
// a terminal, an anonymous temporary file on Windows (removed when closed)
// and the rename that puts a finished archive in place of an older one. Windows' rename refuses an existing target, so its part
// uses MoveFileExW; its temporary file lives in the user's temporary
// directory (msvcrt's tmpfile would use the drive's root, which an ordinary
// account may not write). Names are UTF-8 on every system.
#pragma once

#include <cstdio>
#include <string>

namespace vorlix::platform {

// The existing file at `path`, opened for reading in binary.
std::FILE* open_for_reading(const char* path);

#if defined(_WIN32)
// A new file for reading and writing that no other process can open by a
// name and that is gone once closed; nullptr with errno on a failure. (POSIX
// systems make their unnamed files beside the archive: segment_staging.)
std::FILE* temporary_file();
#endif

// Whether `stream` is a terminal someone can type at and read: on Windows a
// console (msvcrt's isatty says yes for every character device, NUL and
// serial ports included).
bool is_terminal(std::FILE* stream);

// Renames `from` to `to`, replacing a file at `to`: 0, or the system's
// reason as an errno value.
int replace_file(const char* from, const char* to);


}  // namespace vorlix::platform
