// SPDX-License-Identifier: MIT
// DirectCounterTable: a large table of adaptive probabilities selected
// directly by a per-byte context (the base, set once per byte) plus the
// partial byte, so each byte context owns one counter per node of the byte's
// bit tree. Counters are 16-bit probabilities of a 1 (times 65536), start at
// one half and move 1/128 of the way toward each bit.
//
// Learning is lazy: feed first teaches the bit just coded (CodingState::bit)
// to the counter the previous feed read (counter 0 for the first), then reads
// the counter at base + index. The rounding (+64, arithmetic >> 7) is part of
// the archive format. The size must be a power of two of at least 512 bytes.
#pragma once

#include <cstdint>

#include "core/coding_state.hpp"
#include "core/tracked_array.hpp"
#include "model/primitives/neural_mixer.hpp"
#include "model/primitives/probability_domain.hpp"

namespace vorlix {

struct RunContext;

class DirectCounterTable {
public:
    DirectCounterTable(RunContext& run, int64_t bytes);

    // Takes effect for the following feeds; keeps the low bits of value that
    // fit, as a multiple of 256.
    void set_base(uint32_t value) { base_ = (value << 8) & mask_; }

    void feed(NeuralMixer& mixer, int index) {
        const int c = counters_[current_];
        counters_[current_] = static_cast<uint16_t>(c + (((state_->bit << 16) - c + 64) >> 7));
        current_ = base_ + static_cast<uint32_t>(index);
        mixer.add(logit(counters_[current_] >> 4));
    }

    uint32_t base() const { return base_; }
    int counter(int64_t i) const { return counters_[static_cast<size_t>(i)]; }
    int64_t count() const { return counters_.size(); }

private:
    const CodingState* state_;
    TrackedArray<uint16_t> counters_;
    uint32_t mask_;
    uint32_t base_ = 0;
    uint32_t current_ = 0;
};

}  // namespace vorlix
