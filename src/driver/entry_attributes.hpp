// SPDX-License-Identifier: MIT
// What an archive keeps of a file or directory besides its bytes: the
// modification time to the nanosecond and the permission bits. They are
// taken from the open file while it is archived and put back on the open
// descriptor of a file or directory that extraction created, after its data
// is written: never through a path (a link planted meanwhile cannot redirect
// them), never on a file that existed before, and never the set-user-ID,
// set-group-ID or sticky bits, which an archive from elsewhere must not
// grant; the permissions are masked by the umask, as a newly created file's
// are.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace vorlix {

struct EntryAttributes {
    static constexpr uint8_t kHasTime = 1;
    static constexpr uint8_t kHasMode = 2;

    uint8_t flags = 0;
    int64_t seconds = 0;       // since 1970-01-01 UTC, may be negative
    uint32_t nanoseconds = 0;  // below 10^9
    uint32_t mode = 0;         // permission bits (at most 07777)

    bool has_time() const { return (flags & kHasTime) != 0; }
    bool has_mode() const { return (flags & kHasMode) != 0; }
};

// The time and permission bits of a file or directory that has been stat'ed.
EntryAttributes attributes_of(const struct stat& st);

// The process's file-creation mask, read without changing it (0022 when the
// system does not say).
uint32_t current_umask();

// The permission bits extraction gives an entry archived with `mode`.
inline uint32_t restored_mode(uint32_t mode, uint32_t umask) { return mode & 0777u & ~umask; }

// Sets the time and the restored permission bits that `attributes` hold on
// the open descriptor. Returns 0, or the errno of the first call that failed.
int restore_attributes(int fd, const EntryAttributes& attributes, uint32_t umask);

// "2026-12-25 10:40:03.123456789" (UTC), or "-" without a time.
std::string format_time(const EntryAttributes& attributes);

}  // namespace vorlix
