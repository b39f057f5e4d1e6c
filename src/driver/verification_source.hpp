// SPDX-License-Identifier: MIT
// The byte source of the compressor's verification pass: the block decoder
// reads the temporary file of transformed blocks through it, as extraction
// reads the decoded stream through the coder. Nothing is coded and no model
// sees these bytes.
#pragma once

#include <cstdio>

namespace vorlix {

class VerificationSource {
public:
    explicit VerificationSource(std::FILE* file) : file_(file) {}

    // The next byte of the file, -1 at its end (and on every call after it).
    int decode_byte() {
        const int c = getc_unlocked(file_);
        return c == EOF ? -1 : c;
    }

private:
    std::FILE* file_;
};

}  // namespace vorlix
