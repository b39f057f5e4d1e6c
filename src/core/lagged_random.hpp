// SPDX-License-Identifier: MIT
// LaggedRandom: the lagged-Fibonacci generator (lags 24 and 55 over 64
// words) whose draws decide the bit-history step back. The compressor and the
// decompressor draw in the same order, so its sequence is part of the format.
#pragma once

#include <cstdint>

#include "core/tracked_array.hpp"

namespace vorlix {

class LaggedRandom {
public:
    explicit LaggedRandom(MemoryLedger& ledger) : words_(ledger, 64) {
        words_[0] = 123456789;
        words_[1] = 987654321;
        for (int k = 2; k < 64; ++k) words_[k] = ((words_[k - 2] * 23u) >> 4) + words_[k - 1] * 11u;
    }

    uint32_t draw() {
        ++counter_;
        uint32_t& w = words_[counter_ & 63];
        w = words_[(counter_ - 24) & 63] ^ words_[(counter_ + 9) & 63];
        return w;
    }

    uint32_t word(int k) const { return words_[static_cast<size_t>(k)]; }

private:
    TrackedArray<uint32_t> words_;
    uint32_t counter_ = 0;
};

}  // namespace vorlix
