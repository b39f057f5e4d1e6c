// SPDX-License-Identifier: MIT
// Inputs and outputs of runs in memory and through callbacks: the callback
// adapters of the byte streams, which catch whatever the caller's function
// throws (a stream's backend reports failure through its return value).
#include "driver/memory_files.hpp"

#include <cerrno>
#include <span>

namespace vorlix {

namespace {

// An entry without a read function reads as an empty file, since 0 stands for the end of the data.
// An exception and a negative count end the same way, as -1 with errno set to EIO.
std::int64_t read_entry(void* context, std::uint8_t* buffer, std::size_t capacity) {
    const StreamEntry& entry = *static_cast<const StreamEntry*>(context);
    std::int64_t got = -1;
    try {
        got = entry.read ? entry.read(buffer, capacity) : 0;
    } catch (...) {
        got = -1;
    }
    if (got < 0) {
        errno = EIO;
        return -1;
    }
    // Keeps a callback's overstated count within the buffer: with a capacity of 4096, a returned
    // 5000 becomes 4096.
    return got > static_cast<std::int64_t>(capacity) ? static_cast<std::int64_t>(capacity) : got;
}

// A sink without a bytes function accepts the data and drops it.
bool write_to_file_sink(void* context, const std::uint8_t* bytes, std::size_t count) {
    const FileSink& sink = *static_cast<const FileSink*>(context);
    bool ok = false;
    try {
        ok = !sink.bytes || sink.bytes(bytes, count);
    } catch (...) {
        ok = false;
    }
    if (!ok) errno = EIO;
    return ok;
}

}  // namespace

// Searches whichever list the object was built over; when a name occurs twice, the first match is
// opened.
bool MemoryInputs::open(const char* name, ByteSource& source) const {
    if (buffers_) {
        for (const NamedBuffer& file : *buffers_)
            if (file.name == name) {
                source = ByteSource(std::span<const std::uint8_t>(file.bytes.data(), file.bytes.size()));
                return true;
            }
    } else {
        for (const StreamEntry& entry : *entries_)
            if (entry.name == name) {
                // The entry's own address becomes the context that read_entry casts back, so the
                // entry must stay in place while the source is read.
                source = ByteSource(SourceBackend{const_cast<StreamEntry*>(&entry), &read_entry, nullptr, nullptr});
                return true;
            }
    }
    errno = ENOENT;
    return false;
}

const MemoryOutputs::Output* MemoryOutputs::find(const char* name) const {
    for (const auto& output : outputs_)
        if (output->name == name) return output.get();
    return nullptr;
}

// With a caller's sink nothing is ever added to outputs_, so this finds no file.
bool MemoryOutputs::open_existing(const char* name, ByteSource& source) const {
    const Output* output = find(name);
    if (!output) return false;
    source = ByteSource(std::span<const std::uint8_t>(output->bytes.data(), output->bytes.size()));
    return true;
}

// pending_ is set only on success, so a file refused here gets no end call from complete or
// abandon.
bool MemoryOutputs::create(const char* name, int64_t size, ByteSink& sink) {
    if (sink_) {
        bool ok = false;
        try {
            ok = !sink_->begin || sink_->begin(name, static_cast<std::uint64_t>(size));
        } catch (...) {
            ok = false;
        }
        if (!ok) {
            errno = EIO;
            return false;
        }
        sink = ByteSink(SinkBackend{const_cast<FileSink*>(sink_), &write_to_file_sink});
        pending_ = true;
        return true;
    }
    if (find(name)) {
        errno = EEXIST;
        return false;
    }
    // Held by pointer so that the bytes the sink appends to keep their address when outputs_
    // grows.
    auto output = std::make_unique<Output>();
    output->name = name;
    sink = ByteSink(vector_sink(output->bytes));
    outputs_.push_back(std::move(output));
    pending_ = true;
    return true;
}

int MemoryOutputs::complete() {
    if (!pending_) return 0;
    // Cleared before end is called, so an abandon after a failed end does not call it a second
    // time.
    pending_ = false;
    if (!sink_ || !sink_->end) return 0;
    bool ok = false;
    try {
        ok = sink_->end(true);
    } catch (...) {
        ok = false;
    }
    return ok ? 0 : EIO;
}

void MemoryOutputs::abandon() {
    if (!pending_) return;
    pending_ = false;
    if (sink_) {
        try {
            if (sink_->end) sink_->end(false);
        } catch (...) {
        }
        return;
    }
    // The pending output is the last one, because create appends it.
    outputs_.pop_back();
}

std::vector<NamedBuffer> MemoryOutputs::take() {
    std::vector<NamedBuffer> files;
    files.reserve(outputs_.size());
    for (auto& output : outputs_) files.push_back({output->name, std::move(output->bytes)});
    outputs_.clear();
    return files;
}

}  // namespace vorlix
