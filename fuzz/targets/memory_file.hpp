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
#include <string_view>

#include "driver/message_output.hpp"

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

// A message output that formats every text the driver prints on it (so
// the formatting is fuzzed too) and keeps none of it.
class NullOutput {
public:
    NullOutput() : output_(MessageOutput::Backend{nullptr, &NullOutput::swallow, nullptr}) {}
    MessageOutput* get() { return &output_; }

private:
    static bool swallow(void*, std::string_view) { return true; }
    MessageOutput output_;
};

}  // namespace vorlix::fuzz
