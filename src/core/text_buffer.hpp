// SPDX-License-Identifier: MIT
// TextBuffer: a NUL-terminated byte string on a TrackedArray. Its size counts
// the characters plus the NUL (an empty buffer has size 1). The driver edits
// characters in place (separators, a NUL to cut a path short) and then brings
// the size back in line with assign(text()).
#pragma once

#include "core/tracked_array.hpp"

namespace vorlix {

class TextBuffer {
public:
    explicit TextBuffer(MemoryLedger& ledger, const char* text = "");

    void append(const char* text);
    void assign(const char* text);
    void resize(int64_t n) { bytes_.resize(n); }

    const char* text() const { return reinterpret_cast<const char*>(bytes_.data()); }
    char* data() { return reinterpret_cast<char*>(bytes_.data()); }
    char& operator[](size_t i) { return data()[i]; }
    int64_t size() const { return bytes_.size(); }
    int64_t capacity() const { return bytes_.capacity(); }

private:
    void grow_for_one_more();

    TrackedArray<uint8_t> bytes_;
};

}  // namespace vorlix
