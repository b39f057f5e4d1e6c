// SPDX-License-Identifier: MIT
// In-memory files for the fuzz targets: memfd files opened through their
// /proc/self/fd paths. See memory_file.hpp.
#include "targets/memory_file.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace vorlix::fuzz {

namespace {

[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::abort();
}

}  // namespace

MemoryFile::MemoryFile(const uint8_t* data, size_t size) {
    fd_ = memfd_create("vorlix-fuzz", MFD_CLOEXEC);
    if (fd_ < 0) fail("memfd_create");
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd_, data + done, size - done);
        if (n <= 0) fail("write");
        done += static_cast<size_t>(n);
    }
    if (lseek(fd_, 0, SEEK_SET) != 0) fail("lseek");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::MemoryFile(const std::string& bytes)
    : MemoryFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) {}

MemoryFile::~MemoryFile() {
    if (stream_) std::fclose(stream_);
    close(fd_);
}

std::FILE* MemoryFile::stream() {
    if (!stream_) {
        // A stream of its own, so that closing it leaves fd_ (and the path) valid.
        const int fd = dup(fd_);
        if (fd < 0) fail("dup");
        stream_ = fdopen(fd, "w+b");
        if (!stream_) fail("fdopen");
        std::rewind(stream_);
    }
    return stream_;
}

std::string MemoryFile::contents() const {
    if (stream_) std::fflush(stream_);
    std::string bytes;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd_, buffer, sizeof buffer, at);
        if (n < 0) fail("pread");
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    return bytes;
}

}  // namespace vorlix::fuzz
