// SPDX-License-Identifier: MIT
// Shared by the tests of damaged archives (bad_archive_test.cpp,
// truncation_test.cpp): content that makes an EXE block, and where the
// stream and each file's bytes lie in an archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/vorlix_runner.hpp"

namespace vorlix::testing {

// x86 code with eight calls to one function: the segmenter makes an EXE
// block of it, whose decoder holds bytes back.
inline std::string calls() {
    std::string code;
    for (int k = 0; k < 4; ++k) code += "\x55\x48\x89\xe5";
    for (int k = 0; k < 8; ++k) {
        const uint32_t relative = static_cast<uint32_t>(8 - static_cast<int>(code.size() + 5));
        code += '\xe8';
        for (int b = 0; b < 4; ++b) code += static_cast<char>(relative >> (8 * b));
        code += "\x90\x90\x90";
    }
    return code + std::string(8, '\xc3');
}

inline size_t stream_start(const std::string& archive) { return archive.find('\x1a') + 1; }

// Where each file's bytes end in a level-0 stream (block headers and EXE
// sub-headers included).
inline std::vector<size_t> level0_file_ends(const std::string& archive, const std::vector<Source>& sources) {
    std::vector<size_t> ends;
    size_t at = stream_start(archive);
    for (const Source& s : sources) {
        for (size_t covered = 0; covered < s.bytes.size();) {
            const uint32_t length = static_cast<uint8_t>(archive[at + 1]) << 24 | static_cast<uint8_t>(archive[at + 2]) << 16 |
                                    static_cast<uint8_t>(archive[at + 3]) << 8 | static_cast<uint8_t>(archive[at + 4]);
            at += 5 + length + (archive[at] == 2 ? 8 : 0);
            covered += length;
        }
        ends.push_back(at);
    }
    return ends;
}

}  // namespace vorlix::testing
