// SPDX-License-Identifier: MIT
// The memory ledger: every block a TrackedArray obtains or releases is
// charged here, and its peak is the memory figure printed at the end of a
// run. One ledger exists per run, owned by the run's RunContext; its clock is
// started when the ledger is built, before the command line is looked at.
//
// The counters are 64-bit: level 9 holds more than 2^31 bytes of tables.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace vorlix {

class MemoryLedger {
public:
    MemoryLedger() : start_clock_(std::chrono::steady_clock::now()) {}
    MemoryLedger(const MemoryLedger&) = delete;
    MemoryLedger& operator=(const MemoryLedger&) = delete;

    void adjust(int64_t delta) {
        in_use_ += delta;
        if (in_use_ > peak_) peak_ = in_use_;
    }

    int64_t in_use() const { return in_use_; }
    int64_t peak() const { return peak_; }
    double seconds() const;

    // "Time %1.2f sec, used %lld bytes of memory\n": the seconds since the
    // ledger was built and the peak.
    void report(std::FILE* out) const;

private:
    int64_t in_use_ = 0;
    int64_t peak_ = 0;
    std::chrono::steady_clock::time_point start_clock_;
};

}  // namespace vorlix
