// SPDX-License-Identifier: MIT
// The one reader of the test data (tests/data: the corpus and the golden
// archives) for the tests and the benchmarks alike. The build names the tree
// in VORLIX_TEST_DATA; the files are read-only inputs, never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef VORLIX_TEST_DATA
#error "VORLIX_TEST_DATA names the test data tree: the build defines it"
#endif

namespace vorlix::testing {

// The test data tree (tests/data).
inline std::filesystem::path test_data() { return VORLIX_TEST_DATA; }

// Up to `limit` bytes of a file from `offset` on; empty where the file
// cannot be read (the caller checks the length it needs).
inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path, size_t offset = 0,
                                       size_t limit = SIZE_MAX) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > limit) bytes.resize(limit);
    return bytes;
}

// A corpus file (its name under tests/data/corpus), or a piece of one.
inline std::vector<uint8_t> read_corpus_file(const std::string& relative, size_t offset = 0,
                                             size_t limit = SIZE_MAX) {
    return read_bytes(test_data() / "corpus" / relative, offset, limit);
}

}  // namespace vorlix::testing
