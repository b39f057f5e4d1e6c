// SPDX-License-Identifier: MIT
// SecondaryEstimator: refines an already computed probability in the light
// of a small context. Each context owns a row of 33 grid values over the
// stretched domain (grid value j stands for (j - 16) * 128), each a 16-bit
// probability of a 1; the input is located between two neighbours, the
// output interpolated between them, and after the bit those two learn it.
//
// Learning is lazy: refine first teaches the bit just coded (CodingState::bit)
// to the two grid values the previous call used (values 0 and 1 of context 0
// for the first call), then refines p. The target, the update shift and the
// unrounded interpolation are part of the archive format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/coding_state.hpp"
#include "core/compiler.hpp"
#include "core/tracked_array.hpp"
#include "model/primitives/probability_domain.hpp"

namespace vorlix {

struct RunContext;

class SecondaryEstimator {
public:
    SecondaryEstimator(RunContext& run, int contexts);

    // p 0..4095, context 0..contexts-1, rate a shift (7 everywhere);
    // returns 0..4095. Under a run's table shift (RunContext::table_shift())
    // a power of two of contexts gets fewer rows, and a context is taken
    // modulo their count.
    int refine(int p, int context, int rate) {
        const int bit = state_->bit;
        // After a 1 the target lies just above 65535 so that the grid can reach
        // 65535 exactly and never pass it.
        const int g = (bit << 16) + (bit << rate) - 2 * bit;
        uint16_t* t = table_.data() + last_index_;
        t[0] = static_cast<uint16_t>(t[0] + ((g - t[0]) >> rate));
        t[1] = static_cast<uint16_t>(t[1] + ((g - t[1]) >> rate));

        const int s = logit(p);
        const int w = s & 127;
        // The mask keeps every context (all ones) unless the run scales its
        // tables down; then contexts share rows.
        last_index_ = (context & context_mask_) * 33 + ((s + 2048) >> 7);
        t = table_.data() + last_index_;
        return (t[0] * (128 - w) + t[1] * w) >> 11;
    }

    // A hint that refine() will soon be called with this context: fetches the
    // context's row (66 bytes, at most two cache lines). Changes nothing.
    void prefetch(int context) const {
        const uint16_t* row = table_.data() + static_cast<size_t>(context & context_mask_) * 33;
        VORLIX_PREFETCH(row);
        VORLIX_PREFETCH(reinterpret_cast<const char*>(row) + 65);
    }

    int context_count() const { return context_count_; }
    int grid_value(int context, int j) const { return table_[static_cast<size_t>((context & context_mask_) * 33 + j)]; }

private:
    const CodingState* state_;
    int context_count_;  // rows built: the contexts, or fewer under a table shift
    int context_mask_;   // ~0, or context_count_ - 1 under a table shift
    TrackedArray<uint16_t> table_;
    int last_index_ = 0;
};

}  // namespace vorlix
