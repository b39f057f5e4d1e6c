// SPDX-License-Identifier: MIT
// The staging's memory part, its spill file (written and read through the
// stdio file adapters), and the one function that makes an unnamed file.
#include "driver/segment_staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/fatal_error.hpp"
#include "driver/printable_name.hpp"
#include "driver/temporary_files.hpp"
#include "platform/files.hpp"

namespace vorlix {

std::FILE* open_anonymous_file(const std::string& directory, bool allow_unnamed) {
#if defined(_WIN32)
    // Windows cannot take the name from an open file; the platform's
    // temporary file (in the user's temporary folder) goes when it is closed
    // or the process ends.
    (void)directory;
    (void)allow_unnamed;
    return platform::temporary_file();
#else
    int fd = -1;
#ifdef O_TMPFILE
    if (allow_unnamed) fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
#endif
    // A file system or kernel without unnamed files: an exclusive create of
    // a short random name, unlinked at once. The catchable signals wait
    // until it has no name, so only SIGKILL in between could leave it.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        char suffix[7] = {};
        fill_random_suffix(suffix);
        const std::string path = directory + "/.vorlix-" + suffix;
        CleanupSignalsBlocked blocked;
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (unlink(path.c_str()) != 0) {
                const int error = errno;
                close(fd);
                errno = error;
                return nullptr;
            }
            break;
        }
        if (errno != EEXIST) return nullptr;
    }
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "w+b");
    if (!file) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
#endif
}

std::string temporary_directory() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? std::string(dir) : std::string("/tmp");
}

SegmentStaging::SegmentStaging(std::string directory, std::size_t memory_bytes)
    : directory_(std::move(directory)), memory_bytes_(memory_bytes) {}

SegmentStaging::~SegmentStaging() {
    if (spill_) std::fclose(spill_);
}

void SegmentStaging::clear() {
    memory_.clear();
    spilled_ = 0;
    read_at_ = 0;
    if (spill_ && fseeko(spill_, 0, SEEK_SET) != 0) fail(errno);
}

bool SegmentStaging::fail(int error) {
    if (error_ == 0) error_ = error != 0 ? error : EIO;
    errno = error_;
    return false;
}

bool SegmentStaging::write(void* context, const std::uint8_t* bytes, std::size_t count) {
    auto* self = static_cast<SegmentStaging*>(context);
    if (self->error_ != 0) return self->fail(self->error_);
    if (self->spilled_ == 0 && self->memory_.size() < self->memory_bytes_) {
        std::size_t n = self->memory_bytes_ - self->memory_.size();
        if (n > count) n = count;
        try {
            self->memory_.insert(self->memory_.end(), bytes, bytes + n);
        } catch (const std::bad_alloc&) {
            return self->fail(ENOMEM);
        }
        bytes += n;
        count -= n;
    }
    if (count == 0) return true;
    if (!self->spill_) {
        self->spill_ = open_anonymous_file(self->directory_);
        if (!self->spill_) return self->fail(errno);
    }
    const SinkBackend file = file_sink(self->spill_);
    if (!file.write(file.context, bytes, count)) return self->fail(errno);
    self->spilled_ += static_cast<std::int64_t>(count);
    return true;
}

ByteSource SegmentStaging::source(std::int64_t start) {
    start_ = start;
    read_at_ = 0;
    if (spill_ && fseeko(spill_, 0, SEEK_SET) != 0) fail(errno);
    return ByteSource(SourceBackend{this, &SegmentStaging::read, &SegmentStaging::seek, &SegmentStaging::length},
                      start);
}

std::int64_t SegmentStaging::read(void* context, std::uint8_t* buffer, std::size_t capacity) {
    auto* self = static_cast<SegmentStaging*>(context);
    if (self->error_ != 0) {
        errno = self->error_;
        return -1;
    }
    const auto in_memory = static_cast<std::int64_t>(self->memory_.size());
    if (self->read_at_ < in_memory) {
        std::int64_t n = in_memory - self->read_at_;
        if (n > static_cast<std::int64_t>(capacity)) n = static_cast<std::int64_t>(capacity);
        std::memcpy(buffer, self->memory_.data() + self->read_at_, static_cast<std::size_t>(n));
        self->read_at_ += n;
        return n;
    }
    // The file may hold more than this segment, from a longer one before.
    std::int64_t n = in_memory + self->spilled_ - self->read_at_;
    if (n <= 0) return 0;
    if (n > static_cast<std::int64_t>(capacity)) n = static_cast<std::int64_t>(capacity);
    const SourceBackend file = file_source(self->spill_);
    const std::int64_t got = file.read(file.context, buffer, static_cast<std::size_t>(n));
    if (got < 0) {
        self->fail(errno);
        return -1;
    }
    // Short of what was written: the file lost bytes under us.
    if (got == 0) {
        self->fail(EIO);
        return -1;
    }
    self->read_at_ += got;
    return got;
}

bool SegmentStaging::seek(void* context, std::int64_t offset) {
    auto* self = static_cast<SegmentStaging*>(context);
    const std::int64_t at = offset - self->start_;
    if (at < 0 || at > self->size()) return false;
    const auto in_memory = static_cast<std::int64_t>(self->memory_.size());
    if (self->spill_) {
        const SourceBackend file = file_source(self->spill_);
        if (!file.seek(file.context, at > in_memory ? at - in_memory : 0)) {
            self->fail(errno);
            return false;
        }
    }
    self->read_at_ = at;
    return true;
}

std::int64_t SegmentStaging::length(void* context) {
    auto* self = static_cast<SegmentStaging*>(context);
    return self->start_ + self->size();
}

void SegmentStaging::check() const {
    if (error_ == 0) return;
    const std::string name = std::string("temporary file in ") + printable_name(directory_).c_str();
    raise_system_error(Result::IO_ERROR, name.c_str(), error_, directory_.c_str());
}

}  // namespace vorlix
