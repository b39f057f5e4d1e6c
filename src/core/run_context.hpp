// SPDX-License-Identifier: MIT
// RunContext: the state one run of the program owns, built in this order
// before the command line is looked at: the memory ledger (and its clock),
// the random generator, the empty history buffer, and the charge for the two
// constant domain tables (scaled_log, 65536 bytes; logit, 8192 bytes), which
// are compile-time data but count in the memory figure as if obtained here.
// Models receive a reference at construction; nothing of a run lives in a
// global, so the library can run twice in one process.
#pragma once

#include <cstdint>

#include "core/coding_state.hpp"
#include "core/history_buffer.hpp"
#include "core/lagged_random.hpp"
#include "core/memory_ledger.hpp"

namespace vorlix {

struct DeferredCounterLog;

struct RunContext {
    RunContext() = default;
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    MemoryLedger ledger;
    LaggedRandom random{ledger};
    CodingState state;
    HistoryBuffer history{ledger, state};
    // The two domain tables' sizes (the primitives check them against the
    // tables themselves).
    static constexpr int64_t kScaledLogTableBytes = 65536;
    static constexpr int64_t kLogitTableBytes = 8192;
    TableCharge scaled_log_table{ledger, kScaledLogTableBytes};
    TableCharge logit_table{ledger, kLogitTableBytes};

    // Every model table whose size follows the level, the history buffer and
    // the fixed tables whose index is masked to their size are made
    // 2^table_shift() times smaller, never below kMinScaledTable elements
    // (more than any table's index arithmetic needs: 64-byte buckets, groups
    // of 8 slots, rows of 256 counters); the code stays the same, only the
    // masks shrink. Only the fuzz targets (and the tests of the scaled
    // tables) set it, so that an input does not pay for the start-up of
    // full-size tables; archives written with a shift decode only with the
    // same shift. 0, the program's own value, leaves every size as it is.
    // Sizes are fixed when a table is built, so it is set before the first.
    void scale_tables_for_fuzzing(int shift) { table_shift_ = shift; }
    int table_shift() const { return table_shift_; }

    // Threads a compression run may use: 1 runs every model on the calling
    // thread; 2 run the models on a thread of their own, ahead of the mixer
    // and the coder; 3 give the models' counters a third (the archive is the
    // same). Extraction always uses one. With threads_only_where_they_pay
    // the run takes them only if its files are large enough to gain.
    int threads = 1;
    bool threads_only_where_they_pay = false;

    // The caller's bound on the run's memory, in bytes (0: none): a level
    // whose figure (level_memory.hpp) is above it is refused before its
    // history and models are built.
    uint64_t memory_limit = 0;

    // Set only in the context of the models' thread of a compression over
    // threads: the context hash models then leave their counters to the
    // mixer's thread (deferred_counters.hpp). Read when a model is built.
    DeferredCounterLog* deferred_counters = nullptr;

    static constexpr int64_t kMinScaledTable = 4096;
    // The size of a table of `full` elements at the level, under the shift.
    int64_t table_size(int64_t full) const {
        const int64_t scaled = full >> table_shift_;
        if (scaled >= kMinScaledTable) return scaled;
        return full < kMinScaledTable ? full : kMinScaledTable;
    }
    // The rows built for a table of `rows` rows of `width` elements whose
    // row index is masked: all of them, or under the shift the largest power
    // of two of rows whose elements fit the scaled size (at least one row).
    int64_t row_count(int64_t rows, int64_t width) const {
        const int64_t scaled = table_size(rows * width);
        if (scaled >= rows * width || width <= 0) return rows;
        int64_t built = 1;
        while (built * 2 * width <= scaled) built *= 2;
        return built;
    }

private:
    int table_shift_ = 0;
};

// The size of a table that grows with the level: 2^(log2 + level) elements
// at the run's level, under the run's table shift. Every such table, the
// history buffer included, is sized here.
inline int64_t level_table(const RunContext& run, int log2) {
    return run.table_size(int64_t{1} << (log2 + run.state.compression_level));
}

}  // namespace vorlix
