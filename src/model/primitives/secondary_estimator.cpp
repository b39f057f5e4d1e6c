// SecondaryEstimator construction: every row starts as the logistic curve
// sampled at the 33 grid points, so a fresh estimator passes its input
// through almost unchanged.
#include "model/primitives/secondary_estimator.hpp"

#include "core/run_context.hpp"

namespace vorlix {

SecondaryEstimator::SecondaryEstimator(RunContext& run, int contexts)
    : state_(&run.state), context_count_(contexts), table_(run.ledger, static_cast<int64_t>(contexts) * 33) {
    for (int c = 0; c < contexts; ++c)
        for (int j = 0; j < 33; ++j)
            table_[static_cast<size_t>(c * 33 + j)] = static_cast<uint16_t>(logistic((j - 16) * 128) * 16);
}

}  // namespace vorlix
