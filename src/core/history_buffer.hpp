// SPDX-License-Identifier: MIT
// HistoryBuffer: the ring of every byte coded so far, a power-of-two array
// written by the bit predictor at index `position` modulo its size. Models
// read the byte k back with back(k); a byte never written reads as 0.
#pragma once

#include <cstdint>

#include "core/coding_state.hpp"
#include "core/tracked_array.hpp"

namespace vorlix {

class HistoryBuffer {
public:
    HistoryBuffer(MemoryLedger& ledger, const CodingState& state) : bytes_(ledger), state_(&state) {}

    // n must be a power of two.
    void resize(int64_t n) {
        bytes_.resize(n);
        mask_ = static_cast<uint32_t>(n - 1);
    }

    uint8_t& at(uint32_t index) { return bytes_[index & mask_]; }
    uint8_t at(uint32_t index) const { return bytes_[index & mask_]; }
    // The byte k positions back from the current one (back(1) is the last whole byte).
    uint8_t back(uint32_t k) const { return bytes_[(state_->position - k) & mask_]; }

    int64_t size() const { return bytes_.size(); }
    uint32_t mask() const { return mask_; }

private:
    TrackedArray<uint8_t> bytes_;
    const CodingState* state_;
    uint32_t mask_ = 0;
};

}  // namespace vorlix
