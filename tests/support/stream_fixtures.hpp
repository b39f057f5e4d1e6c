// SPDX-License-Identifier: MIT
// Fixtures for the stream-transform tests: temporary files filled from byte
// vectors, a byte source over a vector, and a parser that splits a block
// stream into its headers and payloads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_data.hpp"
#include "support/temporary_stream.hpp"

namespace vorlix::testing {

using Bytes = std::vector<uint8_t>;

class TempFile {
public:
    TempFile() : file_(::vorlix::testing::temporary_stream()) {}
    explicit TempFile(const Bytes& bytes) : TempFile() {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file_);
        std::rewind(file_);
    }
    ~TempFile() { std::fclose(file_); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    std::FILE* get() const { return file_; }

    // Everything written so far; leaves the file rewound.
    Bytes contents() const {
        std::fflush(file_);
        std::rewind(file_);
        Bytes out;
        for (int c; (c = std::fgetc(file_)) != EOF;) out.push_back(static_cast<uint8_t>(c));
        std::rewind(file_);
        return out;
    }

private:
    std::FILE* file_;
};

inline Bytes read_file(const std::string& path) {
    if (!std::filesystem::is_regular_file(path)) ADD_FAILURE() << "cannot open " << path;
    return read_bytes(path);
}

inline std::string corpus_path(const std::string& name) { return (test_data() / "corpus" / name).string(); }
inline std::string golden_path(const std::string& name) { return (test_data() / "golden" / name).string(); }

// The coded stream of a golden archive: everything after the header's 0x1A.
inline Bytes golden_stream(const std::string& name) {
    Bytes archive = read_file(golden_path(name));
    size_t k = 0;
    while (k < archive.size() && archive[k] != 0x1A) ++k;
    return Bytes(archive.begin() + static_cast<std::ptrdiff_t>(k < archive.size() ? k + 1 : k), archive.end());
}

// A block decoder source over bytes in memory; -1 once they are used up.
struct VectorSource {
    const Bytes* bytes;
    size_t position = 0;
    int decode_byte() { return position < bytes->size() ? (*bytes)[position++] : -1; }
};

struct Block {
    int type;
    uint32_t length;  // file bytes
    Bytes payload;    // EXE: the 8-byte sub-header, then the data
};

// Splits a well-formed block stream; fails the test on a short payload.
inline std::vector<Block> parse_blocks(const Bytes& stream) {
    std::vector<Block> blocks;
    size_t k = 0;
    while (k < stream.size()) {
        if (stream.size() - k < 5) {
            ADD_FAILURE() << "partial block header at " << k;
            break;
        }
        Block b;
        b.type = stream[k];
        b.length = static_cast<uint32_t>(stream[k + 1]) << 24 | static_cast<uint32_t>(stream[k + 2]) << 16 |
                   static_cast<uint32_t>(stream[k + 3]) << 8 | stream[k + 4];
        k += 5;
        size_t payload = b.length + (b.type == 2 ? 8u : 0u);
        if (stream.size() - k < payload) {
            ADD_FAILURE() << "short payload at " << k;
            break;
        }
        b.payload.assign(stream.begin() + static_cast<std::ptrdiff_t>(k),
                         stream.begin() + static_cast<std::ptrdiff_t>(k + payload));
        k += payload;
        blocks.push_back(std::move(b));
    }
    return blocks;
}

struct Shape {
    int type;
    uint32_t length;
    bool operator==(const Shape&) const = default;
};

inline std::vector<Shape> shapes(const std::vector<Block>& blocks) {
    std::vector<Shape> out;
    for (const Block& b : blocks) out.push_back({b.type, b.length});
    return out;
}

inline void PrintTo(const Shape& s, std::ostream* os) { *os << "{type " << s.type << ", " << s.length << "}"; }

}  // namespace vorlix::testing
