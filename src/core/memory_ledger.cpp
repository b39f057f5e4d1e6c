// SPDX-License-Identifier: MIT
#include "core/memory_ledger.hpp"

namespace vorlix {

double MemoryLedger::seconds() const {
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_clock_;
    return elapsed.count();
}

void MemoryLedger::report(std::FILE* out) const {
    std::fprintf(out, "Time %1.2f sec, used %lld bytes of memory\n", seconds(),
                 static_cast<long long>(peak()));
}

}  // namespace vorlix
