// SPDX-License-Identifier: MIT
// CodingState: the per-bit state shared by the coder, the predictor and all
// models. The coder writes `bit`; the bit predictor is the only writer of
// the other per-bit fields. `compression_level` is fixed before any table is
// sized and never changes during a run.
#pragma once

#include <cstdint>

#include "vorlix/vorlix.hpp"  // kDefaultLevel

namespace vorlix {

struct CodingState {
    int bit = 0;                // the bit just coded
    int partial_byte = 1;       // 1..255: bits of the current byte behind a leading 1
    int bit_index = 0;          // 0..7: bits of the current byte already coded
    uint32_t last_four = 0;     // the last four whole bytes, newest in the low 8 bits
    uint32_t position = 0;      // whole bytes coded so far (wraps with the history ring)
    int compression_level = kDefaultLevel;  // 0..9: each run sets its own before the first bit
};

}  // namespace vorlix
