// SPDX-License-Identifier: MIT
// DirectCounterTable construction: every counter starts at one half.
#include "model/primitives/direct_counter_table.hpp"

#include <algorithm>

#include "core/run_context.hpp"

namespace vorlix {

DirectCounterTable::DirectCounterTable(RunContext& run, int64_t bytes)
    : state_(&run.state), counters_(run.ledger, bytes / 2), mask_(static_cast<uint32_t>(bytes / 2 - 256)) {
    std::fill_n(counters_.data(), counters_.size(), uint16_t{32768});
}

}  // namespace vorlix
