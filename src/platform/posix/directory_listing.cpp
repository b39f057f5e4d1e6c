// SPDX-License-Identifier: MIT
// Directory entries through opendir and readdir; identity from stat.
#include "platform/directory_listing.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vorlix::platform {

// Lists a directory one name at a time over a DIR stream kept in handle_ until destruction, and
// identifies a file by its device and inode numbers.
DirectoryListing::DirectoryListing(const char* path) : handle_(opendir(path)) {}

DirectoryListing::~DirectoryListing() {
    if (handle_) closedir(static_cast<DIR*>(handle_));
}

bool DirectoryListing::next(std::string& name) {
    for (;;) {
        // readdir returns null both at the end and on an error; clearing errno first lets a caller
        // tell the end (errno still 0) from a failure.
        errno = 0;
        const dirent* entry = readdir(static_cast<DIR*>(handle_));
        if (!entry) return false;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        name = entry->d_name;
        return true;
    }
}

bool identity_of(const char* path, FileIdentity& identity) {
    struct stat st;
    if (stat(path, &st) != 0) return false;
    identity.volume = static_cast<uint64_t>(st.st_dev);
    identity.index = static_cast<uint64_t>(st.st_ino);
    return true;
}

}  // namespace vorlix::platform
