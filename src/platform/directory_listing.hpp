// SPDX-License-Identifier: MIT
// Reading a directory's entries by name, and what makes a directory the
// same one when reached by two paths. On POSIX systems these are readdir and
// the device and inode numbers; on Windows FindFirstFileW (names in UTF-8,
// never through the ANSI code page, which would drop or change every name
// outside it) and the volume serial number with the file index, since
// Windows' stat has no inode (it reads 0 for every file).
#pragma once

#include <cstdint>
#include <string>

namespace vorlix::platform {

class DirectoryListing {
public:
    // Opens the directory; ok() says whether that worked (errno holds why not).
    explicit DirectoryListing(const char* path);
    ~DirectoryListing();
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;

    bool ok() const { return handle_ != nullptr; }
    // The next entry's name (never "." or ".."): false at the end, with errno
    // 0, or on a failure, with errno set.
    bool next(std::string& name);

private:
    void* handle_ = nullptr;
    bool first_pending_ = false;  // Windows: the first entry is already read
    std::string first_;
};

struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of what `path` names (links followed); false with errno.
bool identity_of(const char* path, FileIdentity& identity);

}  // namespace vorlix::platform
