// SPDX-License-Identifier: MIT
// The temporary archive file and its commit by rename (POSIX: open with
// O_EXCL, fchown, fchmod, fsync, rename), and the look for temporary
// archives left by earlier runs.
#include "driver/archive_output.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/fatal_error.hpp"
#include "driver/printable_name.hpp"
#include "platform/directory_listing.hpp"
#include "platform/files.hpp"

namespace vorlix {

namespace {

constexpr size_t kSuffixLength = 7;  // "." and six letters or digits

// The directory part of a path (with its "/", or empty) and its last component.
size_t last_component_start(const std::string& path) {
#if defined(_WIN32)
    const size_t slash = path.find_last_of("/\\:");
#else
    const size_t slash = path.rfind('/');
#endif
    return slash == std::string::npos ? 0 : slash + 1;
}

// The temporary names of an archive begin with this: the archive's last
// component, cut so that the suffix still fits NAME_MAX.
std::string temporary_stem(const std::string& archive_name) {
    const size_t start = last_component_start(archive_name);
    std::string stem = archive_name;
    if (stem.size() - start + kSuffixLength > NAME_MAX) stem.resize(start + NAME_MAX - kSuffixLength);
    return stem;
}

bool is_suffix_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Exclusive creation of the stem, "." and six random characters with
// `mode` (less the umask); returns the descriptor, or -1 with errno.
int create_beside(const std::string& stem, std::string& temporary_name, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_name = stem;
        temporary_name += ".XXXXXX";
        fill_random_suffix(temporary_name.data() + temporary_name.size() - 6);
        const int fd = openat(AT_FDCWD, temporary_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Names every entry beside the archive that looks like one of its temporary
// files: the stem, "." and six letters or digits.
void warn_of_leftovers(const std::string& stem, MessageOutput* warnings) {
    const size_t start = last_component_start(stem);
    const std::string directory = start == 0 ? std::string(".") : stem.substr(0, start);
    const std::string leaf = stem.substr(start);
    platform::DirectoryListing dir(directory.c_str());
    if (!dir.ok()) return;
    std::string name;
    while (dir.next(name)) {
        const size_t length = name.size();
        if (length != leaf.size() + kSuffixLength || std::memcmp(name.data(), leaf.data(), leaf.size()) != 0 ||
            name[leaf.size()] != '.')
            continue;
        bool suffix = true;
        for (size_t k = leaf.size() + 1; k < length; ++k) suffix = suffix && is_suffix_letter(name[k]);
        if (!suffix) continue;
        const std::string found = stem.substr(0, start) + name;
        warnings->print(
                     "%s: a temporary archive left by a run that did not finish (not removed: a run may still be "
                     "writing it)\n",
                     printable_name(found).c_str());
    }
}

// The older archive's owner, group and permission bits on the new one, as far
// as the run may set them: an owner it cannot give away stays the runner's,
// and the set-user-ID and set-group-ID bits go (the file is a new one).
int keep_attributes(int fd, const struct stat& older) {
    struct stat now;
    if (fstat(fd, &now) != 0) return errno;
    // A group may be kept where the owner cannot; where neither can, the
    // archive stays the runner's, with the bits below.
    if ((now.st_uid != older.st_uid || now.st_gid != older.st_gid) && fchown(fd, older.st_uid, older.st_gid) != 0 &&
        fchown(fd, static_cast<uid_t>(-1), older.st_gid) != 0)
        errno = 0;
    if (fchmod(fd, older.st_mode & 0777) != 0) return errno;
    return 0;
}

}  // namespace

ArchiveOutput::ArchiveOutput(const char* archive_name, MessageOutput* warnings) : archive_name_(archive_name) {
    int error = 0;
    // A directory in the archive's place would only refuse the rename at
    // the end, after all the work.
    struct stat existing;
    const bool older = fstatat(AT_FDCWD, archive_name, &existing, 0) == 0;
    if (older && S_ISDIR(existing.st_mode)) error = EISDIR;
    const bool keep = older && S_ISREG(existing.st_mode);
    const std::string stem = temporary_stem(archive_name_);
    if (error == 0) {
        warn_of_leftovers(stem, warnings);
        const CleanupSignalsBlocked blocked;
        // Over an older archive the file is private until it has that
        // archive's owner and bits; a new one gets 0666 less the umask.
        const int fd = create_beside(stem, temporary_name_, keep ? 0600 : 0666);
        if (fd < 0) {
            error = errno;
        } else {
            cleanup_.list(AT_FDCWD, temporary_name_);
            if (keep) error = keep_attributes(fd, existing);
            file_ = error == 0 ? fdopen(fd, "w+b") : nullptr;
            if (!file_) {
                if (error == 0) error = errno;
                close(fd);
                discard();
            }
        }
    }
    if (error != 0) raise_system_error(Result::IO_ERROR, printable_name(archive_name_).c_str(), error, archive_name_.c_str());
}

ArchiveOutput::~ArchiveOutput() { discard(); }

void ArchiveOutput::discard() {
    if (file_) std::fclose(std::exchange(file_, nullptr));
    if (!temporary_name_.empty()) {
        const CleanupSignalsBlocked blocked;
        unlink(temporary_name_.c_str());
        cleanup_.unlist();
        temporary_name_.clear();
    }
}

void ArchiveOutput::finish_writing() {
    // A full disk must not pass for a complete archive. (Flushing first
    // retries what is still buffered, which brings back the system's reason
    // for a failed write.)
    int error = std::fflush(file_) != 0 ? errno : 0;
    if (error == 0 && std::ferror(file_)) error = EIO;
    // A file system that cannot sync (EINVAL) has nothing to sync.
    if (error == 0 && fsync(fileno(file_)) != 0 && errno != EINVAL) error = errno;
    if (std::fclose(std::exchange(file_, nullptr)) != 0 && error == 0) error = errno;
    if (error == 0) return;
    discard();
    raise_system_error(Result::IO_ERROR, printable_name(archive_name_).c_str(), error, archive_name_.c_str());
}

void ArchiveOutput::take_name() {
    int error = 0;
    {
        // A signal now must not remove a name that no longer is the temporary file.
        const CleanupSignalsBlocked blocked;
        error = platform::replace_file(temporary_name_.c_str(), archive_name_.c_str());
        if (error == 0) {
            cleanup_.unlist();
            temporary_name_.clear();
            return;
        }
    }
    discard();
    raise_system_error(Result::IO_ERROR, printable_name(archive_name_).c_str(), error, archive_name_.c_str());
}

}  // namespace vorlix
