// SPDX-License-Identifier: MIT
// SecondaryEstimator construction: every row starts as the logistic curve
// sampled at the 33 grid points, so a fresh estimator passes its input
// through almost unchanged.
#include "model/primitives/secondary_estimator.hpp"

#include <cstring>

#include "core/run_context.hpp"

namespace vorlix {

SecondaryEstimator::SecondaryEstimator(RunContext& run, int contexts)
    : state_(&run.state),
      context_count_(static_cast<int>(run.row_count(contexts, 33))),
      context_mask_(context_count_ < contexts ? context_count_ - 1 : ~0),
      table_(run.ledger, static_cast<int64_t>(context_count_) * 33) {
    if (context_count_ <= 0) return;
    uint16_t* t = table_.data();
    for (int j = 0; j < 33; ++j) t[j] = static_cast<uint16_t>(logistic((j - 16) * 128) * 16);
    // The other rows copy the first, in doubling steps (start-up time).
    const size_t total = static_cast<size_t>(context_count_) * 33;
    for (size_t filled = 33; filled < total; filled *= 2)
        std::memcpy(t + filled, t, (filled < total - filled ? filled : total - filled) * sizeof *t);
}

}  // namespace vorlix
