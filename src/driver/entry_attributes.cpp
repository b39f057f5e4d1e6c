// SPDX-License-Identifier: MIT
// Times and permission bits taken and restored on descriptors (fstat,
// futimens, fchmod); the umask from /proc, since umask(2) can only be read
// by changing it, which would race with other runs of the library.
#include "driver/entry_attributes.hpp"

#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace vorlix {

EntryAttributes attributes_of(const struct stat& st) {
    EntryAttributes a;
#if defined(_WIN32)
    // Windows' stat keeps whole seconds, and its mode bits are made up from
    // the read-only attribute: an archive made there records no mode.
    a.flags = EntryAttributes::kHasTime;
    a.seconds = static_cast<int64_t>(st.st_mtime);
    a.nanoseconds = 0;
#else
    a.flags = EntryAttributes::kHasTime | EntryAttributes::kHasMode;
    a.seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    a.nanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
#endif
    a.mode = static_cast<uint32_t>(st.st_mode) & 07777u;
    return a;
}

uint32_t current_umask() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    uint32_t mask = 0022;
    if (!status) return mask;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = value & 0777u;
            break;
        }
    }
    std::fclose(status);
    return mask;
}

int restore_attributes(int fd, const EntryAttributes& attributes, uint32_t umask) {
    int error = 0;
    if (attributes.has_mode() && fchmod(fd, static_cast<mode_t>(restored_mode(attributes.mode, umask))) != 0)
        error = errno;
    if (attributes.has_time()) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(attributes.seconds);
        times[1].tv_nsec = static_cast<long>(attributes.nanoseconds);
        if (futimens(fd, times) != 0 && error == 0) error = errno;
    }
    return error;
}

std::string format_time(const EntryAttributes& attributes) {
    if (!attributes.has_time()) return "-";
    const time_t seconds = static_cast<time_t>(attributes.seconds);
    struct tm parts;
    if (!gmtime_r(&seconds, &parts)) return "-";
    char text[64];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    std::snprintf(text + n, sizeof text - n, ".%09u", static_cast<unsigned>(attributes.nanoseconds));
    return text;
}

}  // namespace vorlix
