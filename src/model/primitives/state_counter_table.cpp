// SPDX-License-Identifier: MIT
// StateCounterTable construction: the counters start from each state's counts.
#include "model/primitives/state_counter_table.hpp"

#include "core/run_context.hpp"

namespace vorlix {

StateCounterTable::StateCounterTable(RunContext& run)
    : state_(&run.state), counters_(run.ledger, 256), last_(counters_.data()) {
    for (int s = 0; s < 256; ++s) counters_[static_cast<size_t>(s)] = static_cast<uint16_t>(initial_state_counter(s));
}

}  // namespace vorlix
