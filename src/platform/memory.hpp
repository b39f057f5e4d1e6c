// SPDX-License-Identifier: MIT
// Large zero-filled blocks straight from the operating system, for the
// model tables the tracked arrays hold (several MiB each, read at random
// addresses for every coded bit). Each system's part (posix/memory.cpp,
// win32/memory.cpp) asks for the largest pages it may have: Linux marks the
// block for transparent huge pages; Windows uses large pages only where the
// process holds the privilege to lock memory, and ordinary pages otherwise.
// Only where the bytes come from differs: the block is zero-filled, starts
// on a 2 MiB boundary, and is at least `bytes` long everywhere.
#pragma once

#include <cstddef>

namespace vorlix::platform {

struct LargeBlock {
    void* start = nullptr;  // nullptr when the system had no such block to give
    size_t length = 0;      // what release_large_block needs back
    void* base = nullptr;   // where the system's block starts (before alignment)
};

inline constexpr size_t kLargeBlockAlignment = size_t{1} << 21;

LargeBlock obtain_large_block(size_t bytes);
void release_large_block(const LargeBlock& block);

}  // namespace vorlix::platform
