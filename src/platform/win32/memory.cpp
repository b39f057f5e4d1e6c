// SPDX-License-Identifier: MIT
// Large blocks on Windows. Large pages (MEM_LARGE_PAGES) need the "Lock
// pages in memory" privilege, which an ordinary account lacks; where the
// process token holds it, the privilege is switched on for the process and
// the block is asked for in large pages, else (or when the system has no
// contiguous large pages left) it is reserved and committed in ordinary
// pages. VirtualAlloc gives 64 KiB-aligned blocks, so 2 MiB more is reserved
// and the block starts at the first 2 MiB boundary inside it. Committed pages
// are zero until written.
#include <windows.h>

#include <cstdint>

#include "platform/memory.hpp"

namespace vorlix::platform {

namespace {

// Whether the token holds SeLockMemoryPrivilege; it is enabled on the way
// (AdjustTokenPrivileges reports ERROR_NOT_ALL_ASSIGNED when it is not held).
bool may_lock_memory() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES wanted{};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool held = LookupPrivilegeValueW(nullptr, L"SeLockMemoryPrivilege", &wanted.Privileges[0].Luid) &&
                AdjustTokenPrivileges(token, FALSE, &wanted, 0, nullptr, nullptr) &&
                GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return held;
}

}  // namespace

LargeBlock obtain_large_block(size_t bytes) {
    const size_t huge = kLargeBlockAlignment;
    const size_t length = (bytes + huge - 1) & ~(huge - 1);
    const size_t large_page = GetLargePageMinimum();
    if (large_page != 0 && huge % large_page == 0 && may_lock_memory()) {
        void* p = VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE);
        if (p && reinterpret_cast<uintptr_t>(p) % huge == 0) return {p, length, p};
        if (p) VirtualFree(p, 0, MEM_RELEASE);
    }
    void* base = VirtualAlloc(nullptr, length + huge, MEM_RESERVE, PAGE_READWRITE);
    if (!base) return {};
    const uintptr_t raw = reinterpret_cast<uintptr_t>(base);
    void* start = reinterpret_cast<void*>((raw + huge - 1) & ~static_cast<uintptr_t>(huge - 1));
    if (!VirtualAlloc(start, length, MEM_COMMIT, PAGE_READWRITE)) {
        VirtualFree(base, 0, MEM_RELEASE);
        return {};
    }
    return {start, length, base};
}

void release_large_block(const LargeBlock& block) {
    if (block.base) VirtualFree(block.base, 0, MEM_RELEASE);
}

}  // namespace vorlix::platform
