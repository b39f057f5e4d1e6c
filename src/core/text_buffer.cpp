// SPDX-License-Identifier: MIT
#include "core/text_buffer.hpp"

#include <cstring>

namespace vorlix {

TextBuffer::TextBuffer(MemoryLedger& ledger, const char* text) : bytes_(ledger, 1) {
    append(text);
}

// Growth doubles the capacity; the resize only provides room, so the size is
// put back to what it was.
void TextBuffer::grow_for_one_more() {
    int64_t size = bytes_.size();
    if (size == bytes_.capacity()) {
        bytes_.resize(size * 2 > 1 ? size * 2 : 1);
        bytes_.resize(size);
    }
}

void TextBuffer::append(const char* text) {
    int64_t size = bytes_.size();
    if (size > 0) bytes_.resize(--size);
    for (const char* c = text; *c; ++c) {
        grow_for_one_more();
        size = bytes_.size();
        bytes_.resize(size + 1);
        bytes_[static_cast<size_t>(size)] = static_cast<uint8_t>(*c);
    }
    grow_for_one_more();
    size = bytes_.size();
    bytes_.resize(size + 1);
    bytes_[static_cast<size_t>(size)] = 0;
}

void TextBuffer::assign(const char* text) {
    size_t length = std::strlen(text);
    bytes_.resize(static_cast<int64_t>(length) + 1);
    std::memmove(bytes_.data(), text, length + 1);
}

}  // namespace vorlix
