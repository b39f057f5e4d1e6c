// SPDX-License-Identifier: MIT
#include "driver/memory_files.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.hpp"

namespace vorlix {

namespace {

// Storage for a stream over no bytes, which fmemopen needs all the same.
constexpr char kNoBytes[1] = {0};

}  // namespace

// A read-only stream never writes its buffer.
std::FILE* memory_read_stream(const void* bytes, size_t size) {
    return fmemopen(const_cast<void*>(bytes && size > 0 ? bytes : kNoBytes), size, "rb");
}

std::FILE* MemoryInputs::open(const char* name) const {
    for (const NamedBuffer& file : *files_)
        if (file.name == name) return memory_read_stream(file.bytes.data(), file.bytes.size());
    errno = ENOENT;
    return nullptr;
}

MemoryOutputs::~MemoryOutputs() {
    for (const auto& output : outputs_) std::free(output->bytes);
}

const MemoryOutputs::Output* MemoryOutputs::find(const char* name) const {
    for (const auto& output : outputs_)
        if (output->name == name) return output.get();
    return nullptr;
}

TargetDirectory::Result MemoryOutputs::open_existing(const char* name) const {
    TargetDirectory::Result result;
    if (const Output* output = find(name)) {
        result.file = memory_read_stream(output->bytes, output->size);
        if (result.file) result.outcome = TargetDirectory::Outcome::OPENED;
    }
    return result;
}

TargetDirectory::Result MemoryOutputs::create(const char* name) {
    TargetDirectory::Result result;
    result.outcome = TargetDirectory::Outcome::FAILED;
    if (find(name)) {
        result.error = EEXIST;
        return result;
    }
    auto output = std::make_unique<Output>();
    output->name = name;
#if defined(_WIN32)
    result.file = platform::kept_temporary_file(output->backing);
#else
    result.file = open_memstream(&output->bytes, &output->size);
#endif
    if (!result.file) {
        result.error = errno;
        return result;
    }
    outputs_.push_back(std::move(output));
    pending_ = true;
    result.outcome = TargetDirectory::Outcome::OPENED;
    return result;
}

#if defined(_WIN32)
int MemoryOutputs::complete() {
    if (!pending_) return 0;
    pending_ = false;
    Output& output = *outputs_.back();
    const int error = platform::take_temporary_bytes(output.backing, &output.bytes, &output.size);
    output.backing.clear();
    if (error != 0) outputs_.pop_back();
    return error;
}
#endif

void MemoryOutputs::abandon() {
    if (!pending_) return;
    pending_ = false;
#if defined(_WIN32)
    platform::drop_temporary_file(outputs_.back()->backing);
#endif
    std::free(outputs_.back()->bytes);
    outputs_.pop_back();
}

std::vector<NamedBuffer> MemoryOutputs::take() {
    std::vector<NamedBuffer> files;
    files.reserve(outputs_.size());
    for (const auto& output : outputs_) {
        const auto* begin = reinterpret_cast<const std::uint8_t*>(output->bytes);
        files.push_back({output->name, std::vector<std::uint8_t>(begin, begin + output->size)});
    }
    return files;
}

}  // namespace vorlix
