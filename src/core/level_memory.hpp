// SPDX-License-Identifier: MIT
// The memory a run needs at each level: the peak of the memory ledger (the
// figure a run prints on its last line) for data that builds every model
// (images, code and text), which is the most a run of that level takes.
// One table serves the usage text, the library's memory_for_level and its
// memory limit, so that what the program says and what it refuses agree;
// the level-memory test runs the models and holds each figure against the
// ledger, and checks the usage text and the README against the table.
#pragma once

#include <array>
#include <cstdint>

#include "core/fatal_error.hpp"

namespace vorlix {

inline constexpr std::array<uint64_t, 10> kLevelMemory = {
    0, 32000000, 40000000, 56000000, 160000000, 296000000, 566000000, 1107000000, 2189000000, 4354000000,
};

// The figure in whole megabytes (10^6 bytes), rounded up: the usage text's
// "uses up to ... MB".
constexpr uint64_t level_memory_megabytes(int level) {
    return (kLevelMemory[static_cast<size_t>(level)] + 999999) / 1000000;
}

// Ends the run with MEMORY_LIMIT when `limit` (0: none) is below the
// figure of `level`; `subject` is the archive concerned, `shown` its
// printed name.
void check_memory_limit(uint64_t limit, int level, const char* subject, const char* shown);

}  // namespace vorlix
