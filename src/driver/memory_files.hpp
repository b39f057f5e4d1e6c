// SPDX-License-Identifier: MIT
// The in-memory side of the driver: files that are named byte buffers
// instead of entries of a directory. The compressor reads its inputs and
// the extractor writes its outputs through FILE* streams either way; for a
// run in memory they are streams over memory (glibc's fmemopen and
// open_memstream), so the same code codes, checks and compares the bytes.
// A file name here is a stored name: it is never looked up in a directory.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/target_directory.hpp"
#include "vorlix/vorlix.hpp"

namespace vorlix {

// A read-only stream over `size` bytes at `bytes` (which may be null when
// there are none), or null with errno set. The bytes must outlive it.
std::FILE* memory_read_stream(const void* bytes, size_t size);

// The inputs of a compress run held in memory. The buffers must outlive it.
class MemoryInputs {
public:
    explicit MemoryInputs(const std::vector<NamedBuffer>& files) : files_(&files) {}

    const std::vector<NamedBuffer>& files() const { return *files_; }

    // A read-only stream over the buffer named `name`, or null (errno set)
    // when there is none.
    std::FILE* open(const char* name) const;

private:
    const std::vector<NamedBuffer>* files_;
};

// The outputs of an extract run kept in memory, in the order they were
// created: the extractor's target as a TargetDirectory is, with the same
// calls. A name is created once; extracting it again compares, as with a
// file that exists.
class MemoryOutputs {
public:
    MemoryOutputs() = default;
    MemoryOutputs(const MemoryOutputs&) = delete;
    MemoryOutputs& operator=(const MemoryOutputs&) = delete;
    ~MemoryOutputs();

    // Paths in messages are the stored names themselves.
    const std::string& prefix() const { return prefix_; }
    // A read stream over the output named `name` (already written and
    // closed), or ABSENT when there is none.
    TargetDirectory::Result open_existing(const char* name) const;
    // A write stream for a new output; FAILED with the system's error when
    // no stream can be made. Its bytes are the output's once it is closed.
    TargetDirectory::Result create(const char* name);
    // As for a TargetDirectory: the output last created is kept (0), or
    // dropped, once its stream is closed.
#if defined(_WIN32)
    int complete();
#else
    int complete() {
        pending_ = false;
        return 0;
    }
#endif
    void abandon();

    std::vector<NamedBuffer> take();

private:
    struct Output {
        std::string name;
        char* bytes = nullptr;  // open_memstream's buffer, updated when the stream is flushed or closed
        size_t size = 0;
#if defined(_WIN32)
        std::wstring backing;  // the temporary file that holds the bytes until complete()
#endif
    };
    const Output* find(const char* name) const;

    std::vector<std::unique_ptr<Output>> outputs_;  // stable addresses: open_memstream keeps pointers into them
    std::string prefix_;
    bool pending_ = false;  // the last output is created and not yet completed
};

}  // namespace vorlix
