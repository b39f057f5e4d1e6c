// SPDX-License-Identifier: MIT
// The memory ledger: every block a TrackedArray obtains or releases is
// charged here, and its peak is the memory figure printed at the end of a
// run. One ledger exists per run, owned by the run's RunContext; its clock is
// started when the ledger is built, before the command line is looked at.
//
// The counters are 64-bit: level 9 holds more than 2^31 bytes of tables.
//
// A compression run that pipelines its models over threads builds their
// tables in a worker's own context; that context's ledger passes every
// charge on to the run's ledger (forward_to), so the figure printed is the
// one a single-threaded run prints. Charges may therefore arrive from two
// threads at once: the counters are atomic (tables are obtained at start-up
// only, so this costs nothing on the per-bit path).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vorlix {

class MemoryLedger {
public:
    MemoryLedger() : start_clock_(std::chrono::steady_clock::now()) {}
    MemoryLedger(const MemoryLedger&) = delete;
    MemoryLedger& operator=(const MemoryLedger&) = delete;

    void adjust(int64_t delta) {
        const int64_t now = in_use_.fetch_add(delta, std::memory_order_relaxed) + delta;
        int64_t peak = peak_.load(std::memory_order_relaxed);
        while (now > peak && !peak_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
        if (forward_) forward_->adjust(delta);
    }

    // From now on every charge here is also made to `parent` (null: none).
    // Charges made before are not passed on.
    void forward_to(MemoryLedger* parent) { forward_ = parent; }

    int64_t in_use() const { return in_use_.load(std::memory_order_relaxed); }
    int64_t peak() const { return peak_.load(std::memory_order_relaxed); }
    double seconds() const;  // since the ledger was built

private:
    std::atomic<int64_t> in_use_{0};
    std::atomic<int64_t> peak_{0};
    MemoryLedger* forward_ = nullptr;
    std::chrono::steady_clock::time_point start_clock_;
};

// A charge for memory the ledger does not see being obtained: constant
// tables that are compile-time data but count in the memory figure as if
// obtained at run time, and blocks held outside a TrackedArray. The bytes
// are charged while the object lives.
class TableCharge {
public:
    TableCharge(MemoryLedger& ledger, int64_t bytes) : ledger_(&ledger), bytes_(bytes) { ledger.adjust(bytes); }
    ~TableCharge() { ledger_->adjust(-bytes_); }
    TableCharge(const TableCharge&) = delete;
    TableCharge& operator=(const TableCharge&) = delete;

private:
    MemoryLedger* ledger_;
    int64_t bytes_;
};

}  // namespace vorlix
