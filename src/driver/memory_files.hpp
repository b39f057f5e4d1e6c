// SPDX-License-Identifier: MIT
// The files of a run that are not entries of a directory: the inputs of a
// compress run given as named byte buffers or as entries whose bytes come
// from a callback, and the outputs of an extract run kept as buffers or
// handed to a callback per file. The compressor reads them and the extractor
// writes them through the same byte sources and sinks as files on disk, so
// the same code codes, checks and compares the bytes. A file name here is a
// stored name: it is never looked up in a directory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_stream.hpp"
#include "vorlix/vorlix.hpp"

namespace vorlix {

// The inputs of a compress run held by the caller: buffers (read in place,
// so they must outlive the run) or entries read through their callbacks,
// once each, when their turn comes.
class MemoryInputs {
public:
    explicit MemoryInputs(const std::vector<NamedBuffer>& files) : buffers_(&files) {}
    explicit MemoryInputs(const std::vector<StreamEntry>& entries) : entries_(&entries) {}

    // The names and listed sizes, in order.
    size_t count() const { return buffers_ ? buffers_->size() : entries_->size(); }
    const std::string& name(size_t k) const { return buffers_ ? (*buffers_)[k].name : (*entries_)[k].name; }
    uint64_t size(size_t k) const {
        return buffers_ ? static_cast<uint64_t>((*buffers_)[k].bytes.size()) : (*entries_)[k].size;
    }

    // Makes `source` read the input named `name`; false (errno ENOENT) when
    // there is none. A callback's source cannot seek.
    bool open(const char* name, ByteSource& source) const;

private:
    const std::vector<NamedBuffer>* buffers_ = nullptr;
    const std::vector<StreamEntry>* entries_ = nullptr;
};

// The outputs of an extract run that are not files on disk, in the order
// they were created: the extractor's target as a TargetDirectory is, with
// the same steps. Kept as buffers (a name is created once; extracting it
// again compares, as with a file that exists), or handed to the caller's
// FileSink as they are decoded (nothing is kept, so nothing is compared).
class MemoryOutputs {
public:
    MemoryOutputs() = default;
    explicit MemoryOutputs(const FileSink* sink) : sink_(sink) {}
    MemoryOutputs(const MemoryOutputs&) = delete;
    MemoryOutputs& operator=(const MemoryOutputs&) = delete;

    // Paths in messages are the stored names themselves.
    const std::string& prefix() const { return prefix_; }
    bool keeps_bytes() const { return sink_ == nullptr; }
    // Makes `source` read the output named `name` (kept and completed);
    // false when there is none.
    bool open_existing(const char* name, ByteSource& source) const;
    // Starts a new output and gives the sink its bytes go to; false with the
    // reason in errno when it cannot be made (EEXIST: the name is there).
    bool create(const char* name, int64_t size, ByteSink& sink);
    // The output last created is whole (0), or is not: dropped (kept
    // bytes), or ended with end(false) (a caller's sink). complete()
    // returns errno-style: a sink whose end() refuses gives EIO.
    int complete();
    void abandon();

    std::vector<NamedBuffer> take();

private:
    struct Output {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    const Output* find(const char* name) const;

    const FileSink* sink_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
    std::string prefix_;
    bool pending_ = false;  // the last output is created and not yet completed
};

}  // namespace vorlix
