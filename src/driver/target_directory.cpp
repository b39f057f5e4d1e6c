// SPDX-License-Identifier: MIT
// Resolving stored names below the target directory without following links,
// and the temporary file each created file is written under (POSIX openat,
// Linux renameat2).
#include "driver/target_directory.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/printable_name.hpp"
#include "driver/stored_name.hpp"

namespace vorlix {

namespace {

// One open descriptor, closed by its owner.
class Descriptor {
public:
    Descriptor() = default;
    ~Descriptor() { reset(-1); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void reset(int fd) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

bool is_link(int directory, const char* name) {
    struct stat st;
    return fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

std::FILE* stream_on(int fd, const char* mode) {
    std::FILE* f = fdopen(fd, mode);
    if (!f) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return f;
}

// Only a regular file is compared: opening a FIFO waits for a writer that may
// never come, a device may never end, a directory holds no bytes. None of
// them is overwritten either: creating the file then fails on the name.
std::FILE* open_regular_file(int directory, const char* name) {
    const int fd = openat(directory, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return nullptr;
    }
    return stream_on(fd, "rb");
}

}  // namespace

void create_missing_directories(const std::string& path, MessageOutput* out) {
    std::string part;
    for (size_t k = 0; k < path.size(); ++k) {
        if (!is_separator(path[k])) continue;
        part.assign(path, 0, k);
        // Ones that exist already, and an empty or drive-only first part, fail quietly.
        if (mkdir(part.c_str(), 0777) == 0) out->print("Created directory %s\n", printable_name(part).c_str());
    }
}

TargetDirectory::TargetDirectory(const char* prefix, MessageOutput* out) : prefix_(prefix), out_(out) {
    const bool drive = prefix_.size() == 2 && prefix_[1] == ':';
    if (drive) walk_lead_ = prefix_;
    base_ = prefix_.empty() || drive ? "." : prefix_;
}

TargetDirectory::~TargetDirectory() {
    abandon();
    if (base_fd_ >= 0) close(base_fd_);
}

// The temporary file goes with its listing, both with the signals blocked, so
// that a handler never removes a name that is no longer the file.
void TargetDirectory::abandon() {
    if (pending_directory_ < 0) return;
    {
        const CleanupSignalsBlocked blocked;
        if (!pending_temporary_.empty()) unlinkat(pending_directory_, pending_temporary_.c_str(), 0);
        pending_cleanup_.unlist();
    }
    if (pending_owns_directory_) close(pending_directory_);
    pending_directory_ = -1;
    pending_owns_directory_ = false;
    pending_temporary_.clear();
    pending_name_.clear();
}

int TargetDirectory::complete() {
    if (pending_directory_ < 0) return EINVAL;
    const int directory = pending_directory_;
    const char* from = pending_temporary_.c_str();
    const char* to = pending_name_.c_str();
    int error = 0;
    {
        const CleanupSignalsBlocked blocked;
        if (renameat2(directory, from, directory, to, RENAME_NOREPLACE) != 0) {
            error = errno;
            // Systems and file systems without the flag: a hard link takes
            // the name only if it is free, then the temporary name goes.
            if (error == EINVAL || error == ENOSYS) {
                error = linkat(directory, from, directory, to, 0) == 0 ? 0 : errno;
                if (error == 0) {
                    unlinkat(directory, from, 0);
                } else if (error == EPERM || error == EOPNOTSUPP) {
                    // Nor hard links (FAT and the like): a plain rename
                    // where nothing is at the name, checked just before.
                    struct stat st;
                    if (fstatat(directory, to, &st, AT_SYMLINK_NOFOLLOW) == 0)
                        error = EEXIST;
                    else
                        error = renameat(directory, from, directory, to) == 0 ? 0 : errno;
                }
            }
        }
        if (error == 0) {
            pending_temporary_.clear();  // nothing is left to remove
            pending_cleanup_.unlist();
        }
    }
    abandon();
    return error;
}

int TargetDirectory::base(bool create_missing) {
    if (base_fd_ >= 0) return base_fd_;
    int fd = openat(AT_FDCWD, base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create_missing) {
        create_missing_directories(base_, out_);
        fd = openat(AT_FDCWD, base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd >= 0) base_fd_ = fd;
    return fd;
}

TargetDirectory::Result TargetDirectory::open_existing(const char* stored_name) { return resolve(stored_name, false); }

TargetDirectory::Result TargetDirectory::create(const char* stored_name) { return resolve(stored_name, true); }

TargetDirectory::Result TargetDirectory::resolve(const char* stored_name, bool create) {
    const auto failed = [create](int error) {
        Result r;
        if (create) {
            r.outcome = Outcome::FAILED;
            r.error = error;
        }
        return r;
    };
    const auto link_at = [](size_t length) {
        Result r;
        r.outcome = Outcome::LINK;
        r.link_length = length;
        return r;
    };
    // A path the system would refuse by its length is refused here too, even
    // though the walk could go deeper: no one could open the file by its name.
    if (prefix_.size() + std::strlen(stored_name) >= PATH_MAX) return failed(ENAMETOOLONG);
    // The full path is prefix_ + stored_name; the walked text starts
    // `shown_lead` bytes into it (a drive prefix is walked with the name).
    const std::string walk = walk_lead_ + stored_name;
    const size_t shown_lead = prefix_.size() - walk_lead_.size();
    if (has_parent_component(walk)) return failed(EPERM);
    const int top = base(create);
    if (top < 0) return failed(errno);
    Descriptor held;  // the directory reached, unless it is still the target
    int directory = top;
    std::string component;
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < walk.size() && !is_separator(walk[end])) ++end;
        component.assign(walk, start, end - start);
        if (end == walk.size()) break;  // the last component names the file
        start = end + 1;
        if (component.empty() || component == ".") continue;
        int fd = openat(directory, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && create) {
            if (mkdirat(directory, component.c_str(), 0777) == 0) {
                const std::string made = prefix_.substr(0, shown_lead) + walk.substr(0, end);
                out_->print("Created directory %s\n", printable_name(made).c_str());
            } else if (errno != EEXIST) {
                return failed(errno);
            }
            fd = openat(directory, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            const int error = errno;
            if (is_link(directory, component.c_str())) return link_at(shown_lead + end);
            return failed(error);
        }
        held.reset(fd);
        directory = fd;
    }
    // A name that ends in a separator (or in ".") names a directory.
    if (component.empty() || component == ".") return failed(EISDIR);
    const size_t full = shown_lead + walk.size();
    Result r;
    if (!create) {
        r.file = open_regular_file(directory, component.c_str());
        if (r.file) {
            r.outcome = Outcome::OPENED;
            return r;
        }
        return is_link(directory, component.c_str()) ? link_at(full) : r;
    }
    // Something at the name already is never replaced.
    struct stat st;
    if (fstatat(directory, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return S_ISLNK(st.st_mode) ? link_at(full) : failed(EEXIST);
    if (errno != ENOENT) return failed(errno);
    abandon();
    const int owned = held.release();
    pending_directory_ = owned >= 0 ? owned : directory;
    pending_owns_directory_ = owned >= 0;
    pending_name_ = component;
    int fd = -1;
    {
        const CleanupSignalsBlocked blocked;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            pending_temporary_ = ".vorlix-XXXXXX.part";
            fill_random_suffix(pending_temporary_.data() + 8);
            fd = openat(pending_directory_, pending_temporary_.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd >= 0) pending_cleanup_.list(pending_directory_, pending_temporary_);
    }
    if (fd < 0) {
        const int error = errno;
        pending_temporary_.clear();
        abandon();
        return failed(error);
    }
    r.file = stream_on(fd, "wb");
    if (!r.file) {
        const int error = errno;
        abandon();
        return failed(error);
    }
    r.outcome = Outcome::OPENED;
    return r;
}

}  // namespace vorlix

namespace vorlix {

TargetDirectory::DirectoryResult TargetDirectory::create_directory(const char* stored_name) {
    DirectoryResult r;
    if (prefix_.size() + std::strlen(stored_name) >= PATH_MAX) {
        r.error = ENAMETOOLONG;
        return r;
    }
    const std::string walk = walk_lead_ + stored_name;
    const size_t shown_lead = prefix_.size() - walk_lead_.size();
    if (has_parent_component(walk)) {
        r.error = EPERM;
        return r;
    }
    const int top = base(true);
    if (top < 0) {
        r.error = errno;
        return r;
    }
    Descriptor held;
    int directory = top;
    int last_fd = -1;
    std::string component;
    for (size_t start = 0; start < walk.size();) {
        size_t end = start;
        while (end < walk.size() && !is_separator(walk[end])) ++end;
        component.assign(walk, start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") continue;
        bool made = false;
        int fd = openat(directory, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            if (mkdirat(directory, component.c_str(), 0777) == 0) {
                made = true;
                const std::string shown = prefix_.substr(0, shown_lead) + walk.substr(0, end);
                out_->print("Created directory %s\n", printable_name(shown).c_str());
            } else if (errno != EEXIST) {
                r.error = errno;
                return r;
            }
            fd = openat(directory, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            const int error = errno;
            if (is_link(directory, component.c_str())) {
                r.outcome = Outcome::LINK;
                r.link_length = shown_lead + end;
                return r;
            }
            r.error = error;
            return r;
        }
        held.reset(fd);
        directory = fd;
        last_fd = fd;
        r.created = made;
    }
    r.outcome = Outcome::OPENED;
    if (r.created && last_fd >= 0) r.directory_fd = fcntl(last_fd, F_DUPFD_CLOEXEC, 0);
    return r;
}

}  // namespace vorlix
