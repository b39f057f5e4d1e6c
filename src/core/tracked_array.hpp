// SPDX-License-Identifier: MIT
// TrackedArray: the one container of the program. Blocks are obtained
// zero-filled in one step (calloc, so that large model tables cost nothing
// until touched), optionally aligned, and every byte obtained or released is
// charged to the run's MemoryLedger. The charge for n elements is
// n * sizeof(T) + Align bytes, which is what the printed memory figure counts:
// keep it exactly so.
//
// Elements are plain data (zero bytes are a valid value); indexes are not
// checked, callers keep them in range (most tables are masked powers of two).
//
// Blocks of several MiB (the model tables, read at random addresses for every
// coded bit) are mapped directly on a 2 MiB boundary and marked for huge
// pages, so that one TLB entry covers 2 MiB instead of 4 KiB. Only where the
// bytes come from changes: the charge stays the same.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core/compiler.hpp"
#include "core/fatal_error.hpp"
#include "core/memory_ledger.hpp"

namespace vorlix {

template <class T, int Align = 0>
class TrackedArray {
    static_assert(std::is_trivially_copyable_v<T>, "TrackedArray holds plain data");
    static_assert(Align == 0 || Align == 16 || Align == 32 || Align == 64, "unsupported alignment");

public:
    explicit TrackedArray(MemoryLedger& ledger, int64_t n = 0) : ledger_(&ledger) {
        if (n > 0) obtain(n);
    }
    ~TrackedArray() { release(); }
    TrackedArray(const TrackedArray&) = delete;
    TrackedArray& operator=(const TrackedArray&) = delete;

    // Lowering the size keeps the block and the elements beyond the new size;
    // growing past the capacity moves the first min(n, size) elements into a
    // fresh zero-filled block of exactly n elements.
    void resize(int64_t n) {
        if (n <= capacity_) {
            size_ = n < 0 ? 0 : n;
            return;
        }
        void* old_block = block_;
        T* old_data = data_;
        int64_t old_size = size_;
        int64_t old_charge = charge_;
        size_t old_mapped = mapped_;
        block_ = nullptr;
        data_ = nullptr;
        obtain(n);
        if (old_block) {
            std::memcpy(static_cast<void*>(data_), static_cast<const void*>(old_data),
                        static_cast<size_t>(old_size < n ? old_size : n) * sizeof(T));
            free_block(old_block, old_mapped);
            ledger_->adjust(-old_charge);
        }
    }

    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    int64_t size() const { return size_; }
    int64_t capacity() const { return capacity_; }
    MemoryLedger& ledger() const { return *ledger_; }

private:
    static constexpr size_t kHugePage = size_t{1} << 21;
    // Smaller blocks fit a few 4 KiB pages well enough and come from calloc.
    // The straightforward build and the address sanitizer (which guards
    // only blocks from calloc) take every block from calloc. (g++ announces the
    // sanitizer with __SANITIZE_ADDRESS__, clang, which builds the fuzz
    // targets, only through __has_feature.)
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLIX_TRACKED_ARRAY_SANITIZED 1
#endif
#endif
#if !VORLIX_HUGE_PAGE_BLOCKS || defined(__SANITIZE_ADDRESS__) || defined(VORLIX_TRACKED_ARRAY_SANITIZED)
    static constexpr bool kMapHugeBlocks = false;
#else
    static constexpr bool kMapHugeBlocks = true;
#endif
    static constexpr int64_t kHugeBlockBytes = int64_t{2} << 20;

    void obtain(int64_t n) {
        int64_t bytes = n * static_cast<int64_t>(sizeof(T)) + Align;
        ledger_->adjust(bytes);
        charge_ = bytes;
        if (kMapHugeBlocks && bytes >= kHugeBlockBytes) {
            obtain_mapped(static_cast<size_t>(bytes));
            size_ = capacity_ = n;
            return;
        }
        mapped_ = 0;
        block_ = std::calloc(static_cast<size_t>(bytes), 1);
        if (!block_) raise_fatal(Result::OUT_OF_MEMORY, "Out of memory");
        if (Align == 0) {
            data_ = static_cast<T*>(block_);
        } else {
            // Always advanced by 1..Align bytes, a full Align when already aligned.
            uintptr_t p = reinterpret_cast<uintptr_t>(block_);
            p = (p + Align) & ~static_cast<uintptr_t>(Align - 1);
            data_ = reinterpret_cast<T*>(p);
        }
        size_ = capacity_ = n;
    }

    // Fresh anonymous pages are zero, as calloc's are. The mapping is cut to
    // start on a 2 MiB boundary (which also meets every Align), so that the
    // table's first bytes can sit in a huge page too.
    void obtain_mapped(size_t bytes) {
        const size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        void* p = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) raise_fatal(Result::OUT_OF_MEMORY, "Out of memory");
        const uintptr_t raw = reinterpret_cast<uintptr_t>(p);
        const uintptr_t start = (raw + kHugePage - 1) & ~static_cast<uintptr_t>(kHugePage - 1);
        if (start > raw) munmap(p, start - raw);
        const uintptr_t end = start + length;
        if (raw + length + kHugePage > end) munmap(reinterpret_cast<void*>(end), raw + length + kHugePage - end);
        // Only a hint: where the kernel has no huge page to give, 4 KiB pages serve.
        madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
        block_ = reinterpret_cast<void*>(start);
        data_ = reinterpret_cast<T*>(start);
        mapped_ = length;
    }

    static void free_block(void* block, size_t mapped) {
        if (mapped)
            munmap(block, mapped);
        else
            std::free(block);
    }

    void release() {
        if (block_) {
            free_block(block_, mapped_);
            ledger_->adjust(-charge_);
            block_ = nullptr;
            data_ = nullptr;
            mapped_ = 0;
        }
    }

    MemoryLedger* ledger_;
    void* block_ = nullptr;
    T* data_ = nullptr;
    int64_t size_ = 0;
    int64_t capacity_ = 0;
    int64_t charge_ = 0;
    size_t mapped_ = 0;  // length of a mapped block; 0 for one from calloc
};

}  // namespace vorlix
