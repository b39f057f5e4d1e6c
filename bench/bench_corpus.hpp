// SPDX-License-Identifier: MIT
// Benchmark inputs: files of the test corpus, found from this header's own
// path (the build passes sources by absolute path), so the benchmarks run
// from any directory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vorlix {

// The first `limit` bytes of tests/data/corpus/<name>; empty if unreadable.
inline std::vector<uint8_t> read_corpus_file(const char* name, size_t limit) {
    std::string path = __FILE__;
    path.resize(path.rfind('/') + 1);
    path += "../tests/data/corpus/";
    path += name;
    std::vector<uint8_t> bytes(limit);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    size_t got = file ? std::fread(bytes.data(), 1, bytes.size(), file) : 0;
    if (file) std::fclose(file);
    bytes.resize(got);
    return bytes;
}

}  // namespace vorlix
