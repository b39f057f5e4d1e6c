// SPDX-License-Identifier: MIT
// The file operations whose behaviour differs between the systems, for the
// driver: an anonymous temporary file (removed when closed) and the rename
// that puts a finished archive in place of an older one. On POSIX systems
// these are tmpfile and rename; on Windows tmpfile would put its file in the
// drive's root, which an ordinary account may not write, and rename refuses
// an existing target, so the Windows part uses the user's temporary
// directory and MoveFileExW. Names are UTF-8 on every system.
#pragma once

#include <cstdio>
#include <string>

namespace vorlix::platform {

// The existing file at `path`, opened for reading in binary.
std::FILE* open_for_reading(const char* path);

// A new file for reading and writing that no other process can open by a
// name and that is gone once closed; nullptr with errno on a failure.
std::FILE* temporary_file();

// Renames `from` to `to`, replacing a file at `to`: 0, or the system's
// reason as an errno value.
int replace_file(const char* from, const char* to);

#if defined(_WIN32)
// Until the codec writes through sinks of its own, a memory output on
// Windows (which has no open_memstream) is a temporary file that stays on
// disk until its bytes are taken: `token` names it for take_temporary_bytes,
// which reads them into a malloc'ed block (*bytes, *size; the caller frees
// it) and removes the file, and for drop_temporary_file.
std::FILE* kept_temporary_file(std::wstring& token);
int take_temporary_bytes(const std::wstring& token, char** bytes, size_t* size);
void drop_temporary_file(const std::wstring& token);
#endif

}  // namespace vorlix::platform
