// SPDX-License-Identifier: MIT
// The memory a run needs at each level: the peak of the memory ledger (the
// figure a run prints on its last line) for data that builds every model
// (JPEG, BMP and TIFF images, x86 code and text), which is the most the
// tables of that level take, rounded up to 64 KiB for the header's list of
// names and the file lists (a few hundred names fit; a header of many
// thousands of names needs its own bytes on top). Extraction builds the same
// tables as compression. The models' sizes are the archive format's, so
// these figures change only with it.
// One table serves the usage text, the library's memory_for_level and its
// memory limit, so that what the program says and what it refuses agree;
// the level-memory test runs the command on such data and holds the ledger's
// figure against the table, and the usage text and the README's figures
// against its megabytes.
#pragma once

#include <array>
#include <cstdint>

#include "core/fatal_error.hpp"

namespace vorlix {

inline constexpr std::array<uint64_t, 10> kLevelMemory = {
    720896,     31522816,   39387136,   55115776,   159907840,
    295174144,  565706752,  1106771968, 2188902400, 4353163264,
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
