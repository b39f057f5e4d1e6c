// SPDX-License-Identifier: MIT
// The non-blocking open and the fstat check of an input (POSIX open, fstat,
// fcntl).
#include "driver/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorlix {

InputFile open_input_file(const char* path, bool follow_link) {
    InputFile input;
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
    const int fd = openat(AT_FDCWD, path, flags);
    if (fd < 0) {
        input.error = errno;
        // A link where the walk found none: something else is there now.
        input.refusal = input.error == ELOOP && !follow_link ? "no longer a regular file" : std::strerror(input.error);
        if (input.error == ELOOP && !follow_link) input.error = 0;
        return input;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        input.error = errno;
        input.refusal = std::strerror(input.error);
        close(fd);
        return input;
    }
    // Reads of a regular file never block anyway; the flag goes so that
    // the stream behaves as for a plain open.
    if (!S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        input.refusal = "no longer a regular file";
        close(fd);
        return input;
    }
    input.file = fdopen(fd, "rb");
    if (!input.file) {
        input.error = errno;
        input.refusal = std::strerror(input.error);
        close(fd);
        return input;
    }
    input.size = static_cast<int64_t>(st.st_size);
    return input;
}

}  // namespace vorlix
