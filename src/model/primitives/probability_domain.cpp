// SPDX-License-Identifier: MIT
// The scaled_log table, built at compile time (constinit: no start-up code
// runs and no order of initialisation matters).
#include "model/primitives/probability_domain.hpp"

namespace vorlix::probability_domain_detail {

constinit const std::array<uint8_t, 65536> kScaledLogTable = scaled_log_values<65536>();

}  // namespace vorlix::probability_domain_detail
