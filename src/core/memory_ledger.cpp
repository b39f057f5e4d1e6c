// SPDX-License-Identifier: MIT
#include "core/memory_ledger.hpp"

namespace vorlix {

double MemoryLedger::seconds() const {
    // The steady clock never runs backwards, so resetting the system time cannot skew this.
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_clock_;
    return elapsed.count();
}

}  // namespace vorlix
