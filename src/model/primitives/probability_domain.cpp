// SPDX-License-Identifier: MIT
// The scaled_log table, built at compile time (constinit: no start-up code
// runs and no order of initialisation matters).
#include "model/primitives/probability_domain.hpp"

#include "core/run_context.hpp"

namespace vorlix::probability_domain_detail {

constinit const std::array<uint8_t, 65536> kScaledLogTable = scaled_log_values<65536>();

// The run charges both tables to its ledger from its start, before any
// model exists; the sizes it charges are these tables' own.
static_assert(sizeof kScaledLogTable == RunContext::kScaledLogTableBytes);
static_assert(sizeof kLogitTable == RunContext::kLogitTableBytes);

}  // namespace vorlix::probability_domain_detail
