// The scaled_log table, built at compile time (constinit: no start-up code
// runs and no order of initialisation matters).
#include "model/primitives/probability_domain.hpp"

namespace vorlix::probability_domain_detail {

namespace {

// About 16 * log2(x): a running sum of 2^24-scaled series terms starting from
// 0xD80000 at x = 1; the accumulator stays below 2^32, so nothing wraps.
constexpr std::array<uint8_t, 65536> build_scaled_log_table() {
    std::array<uint8_t, 65536> table{};
    uint32_t acc = 14155776;
    for (uint32_t j = 2; j < 65536; ++j) {
        acc += 774541002u / (2 * j - 1);
        table[j] = static_cast<uint8_t>(acc >> 24);
    }
    return table;
}

}  // namespace

constinit const std::array<uint8_t, 65536> kScaledLogTable = build_scaled_log_table();

}  // namespace vorlix::probability_domain_detail
