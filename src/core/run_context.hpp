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

// What an image model recognised: reported once per image header, in
// compression and extraction alike. Models never print; the run's owner
// decides what a report becomes (the driver prints "JPEG %dx%d ",
// "BMP %dx%d " or "TIFF %dx%dx%d " in the file's line).
struct ImageReport {
    enum class Format { JPEG, BMP, TIFF };
    Format format;
    int width;
    int height;
    int samples;  // TIFF: samples per pixel; 0 for the others
};

// Where a run's image reports go: a plain function and its context (no
// receiver: reports are dropped).
struct ImageReports {
    void (*receive)(void* context, const ImageReport& report) = nullptr;
    void* context = nullptr;

    void operator()(const ImageReport& report) const {
        if (receive) receive(context, report);
    }
};

struct RunContext {
    RunContext() = default;
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    MemoryLedger ledger;
    LaggedRandom random{ledger};
    CodingState state;
    HistoryBuffer history{ledger, state};
    TableCharge scaled_log_table{ledger, 65536};
    TableCharge logit_table{ledger, 8192};
    ImageReports image_reports;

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
    // thread; 2 or more run the models on a thread of their own, ahead of
    // the mixer and the coder (the archive is the same). Extraction always
    // uses one.
    int threads = 1;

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
