// SPDX-License-Identifier: MIT
// Opening a file to archive, by the walk's size probe and again when its
// turn comes. Between the two, and between the walk's look at a name and the
// probe, someone who can write to the tree may put a FIFO, a device or a
// symbolic link in the file's place. A plain open would then wait for ever
// for a writer on the FIFO, or follow the planted link. So the file is
// opened without blocking (O_NONBLOCK, O_NOCTTY) and, unless the walk met a
// symbolic link at that name and followed it, without following one
// (O_NOFOLLOW); what was opened is checked with fstat, and anything but a
// regular file is refused as "no longer a regular file".
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

namespace vorlix {

struct InputFile {
    std::FILE* file = nullptr;  // open for reading, or null
    int64_t size = 0;           // as fstat found it
    const char* refusal = nullptr;  // why `file` is null: the system's error text or "no longer a regular file"
    int error = 0;                  // the system's error number, 0 when the file was not regular
};

// `follow_link`: the walk found a symbolic link at `path` and follows it.
InputFile open_input_file(const char* path, bool follow_link);

}  // namespace vorlix
