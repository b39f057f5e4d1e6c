// SPDX-License-Identifier: MIT
// Large blocks on POSIX systems: an anonymous mapping cut to start on a
// 2 MiB boundary and marked for transparent huge pages (a hint: where the
// kernel has no huge page to give, 4 KiB pages serve). Fresh anonymous pages
// are zero.
#include <sys/mman.h>

#include <cstdint>

#include "platform/memory.hpp"

namespace vorlix::platform {

LargeBlock obtain_large_block(size_t bytes) {
    const size_t huge = kLargeBlockAlignment;
    const size_t length = (bytes + huge - 1) & ~(huge - 1);
    void* p = mmap(nullptr, length + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return {};
    const uintptr_t raw = reinterpret_cast<uintptr_t>(p);
    const uintptr_t start = (raw + huge - 1) & ~static_cast<uintptr_t>(huge - 1);
    if (start > raw) munmap(p, start - raw);
    const uintptr_t end = start + length;
    if (raw + length + huge > end) munmap(reinterpret_cast<void*>(end), raw + length + huge - end);
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    return {reinterpret_cast<void*>(start), length, reinterpret_cast<void*>(start)};
}

void release_large_block(const LargeBlock& block) {
    if (block.start) munmap(block.start, block.length);
}

}  // namespace vorlix::platform
