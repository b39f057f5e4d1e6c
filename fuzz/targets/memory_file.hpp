// SPDX-License-Identifier: MIT
// In-memory files for the fuzz targets. The driver reads and writes real
// streams (it seeks, tells and reopens inputs by path), so the targets give it
// anonymous memory-backed files instead of temporary files on disk: each has
// a path under /proc/self/fd that fopen accepts, and vanishes when closed.
// Nothing here belongs to the program; it serves the fuzz targets and the
// test that replays their findings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vorlix::fuzz {

class MemoryFile {
public:
    // A new file holding `size` bytes of `data`.
    MemoryFile(const uint8_t* data, size_t size);
    explicit MemoryFile(const std::string& bytes = std::string());
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // A name that opens this file again (a new open file, at offset 0).
    const char* path() const { return path_.c_str(); }

    // A stream on the file, read-write, at offset 0; closed with the object.
    std::FILE* stream();

    // Everything the file holds now.
    std::string contents() const;

private:
    int fd_ = -1;
    std::string path_;
    std::FILE* stream_ = nullptr;
};

// A stream that swallows everything written to it (the driver's console);
// shared by every input of a process.
std::FILE* null_stream();

}  // namespace vorlix::fuzz
