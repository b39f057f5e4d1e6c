// TrackedArray: the one container of the program. Blocks are obtained
// zero-filled in one step (calloc, so that large model tables cost nothing
// until touched), optionally aligned, and every byte obtained or released is
// charged to the run's MemoryLedger. The charge for n elements is
// n * sizeof(T) + Align bytes, which is what the printed memory figure counts:
// keep it exactly so.
//
// Elements are plain data (zero bytes are a valid value); indexes are not
// checked, callers keep them in range (most tables are masked powers of two).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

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
        block_ = nullptr;
        data_ = nullptr;
        obtain(n);
        if (old_block) {
            std::memcpy(static_cast<void*>(data_), static_cast<const void*>(old_data),
                        static_cast<size_t>(old_size < n ? old_size : n) * sizeof(T));
            std::free(old_block);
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
    void obtain(int64_t n) {
        int64_t bytes = n * static_cast<int64_t>(sizeof(T)) + Align;
        ledger_->adjust(bytes);
        charge_ = bytes;
        block_ = std::calloc(static_cast<size_t>(bytes), 1);
        if (!block_) raise_fatal("Out of memory");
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

    void release() {
        if (block_) {
            std::free(block_);
            ledger_->adjust(-charge_);
            block_ = nullptr;
            data_ = nullptr;
        }
    }

    MemoryLedger* ledger_;
    void* block_ = nullptr;
    T* data_ = nullptr;
    int64_t size_ = 0;
    int64_t capacity_ = 0;
    int64_t charge_ = 0;
};

}  // namespace vorlix
