// SPDX-License-Identifier: MIT
// The byte source of the compressor's verification pass: the block decoder
// reads the staged segment of transformed blocks through it, as extraction
// reads the decoded stream through the coder. Nothing is coded and no model
// sees these bytes.
#pragma once

#include <sys/types.h>

#include <cstdio>

#include "core/byte_stream.hpp"

namespace vorlix {

class VerificationSource {
public:
    explicit VerificationSource(ByteSource& source) : source_(&source) {}
    // A stdio stream from where it stands.
    explicit VerificationSource(std::FILE* file)
        : own_(file_source(file), static_cast<int64_t>(ftello(file))), source_(&own_) {}
    VerificationSource(const VerificationSource&) = delete;
    VerificationSource& operator=(const VerificationSource&) = delete;

    // The next byte, -1 at the end (and on every call after it).
    int decode_byte() {
        const int c = source_->get();
        return c == EOF ? -1 : c;
    }

private:
    ByteSource own_;
    ByteSource* source_;
};

}  // namespace vorlix
