// SPDX-License-Identifier: MIT
// The per-bit advance of the coding state: after each coded bit (already in
// state.bit) the partial byte takes the bit, and a completed byte goes into
// the history at the current position, which then moves on. The bit
// predictor does this before any model sees the bit; test and fuzzing
// harnesses that drive models without a predictor use the same step, so
// they see exactly the state the models see in a real run.
#pragma once

#include <cstdint>

#include "core/coding_state.hpp"
#include "core/history_buffer.hpp"

namespace vorlix {

// The byte is written at the old position; the models then see it as b1
// when they predict the first bit of the next byte.
inline void advance_coding_state(CodingState& s, HistoryBuffer& history) {
    s.partial_byte = s.partial_byte * 2 + s.bit;
    if (s.partial_byte >= 256) {
        const uint8_t byte = static_cast<uint8_t>(s.partial_byte - 256);
        history.at(s.position) = byte;
        ++s.position;
        s.last_four = (s.last_four << 8) | byte;
        s.partial_byte = 1;
    }
    s.bit_index = (s.bit_index + 1) & 7;
}

}  // namespace vorlix
