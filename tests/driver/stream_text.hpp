// SPDX-License-Identifier: MIT
// Small helpers for driver unit tests: anonymous streams holding given
// bytes, and everything written to such a stream.
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/temporary_stream.hpp"

namespace vorlix::testing {

struct StreamCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

// A read/write stream holding `bytes`, positioned at its start.
inline Stream stream_with(const std::string& bytes) {
    Stream s(::vorlix::testing::temporary_stream());
    if (!s) throw std::runtime_error("tmpfile");
    std::fwrite(bytes.data(), 1, bytes.size(), s.get());
    std::rewind(s.get());
    return s;
}

// Everything written to the stream so far; leaves it at its end.
inline std::string contents(std::FILE* f) {
    std::fflush(f);
    const long end = std::ftell(f);
    std::string text(static_cast<size_t>(end), '\0');
    std::rewind(f);
    const size_t got = std::fread(text.data(), 1, text.size(), f);
    text.resize(got);
    std::fseek(f, 0, SEEK_END);
    return text;
}

}  // namespace vorlix::testing
