// SPDX-License-Identifier: MIT
// The console of one run: where the driver prints its progress and result
// lines (out), operating-system error texts and warnings about single files
// (err), and where the pause at the end reads its key (in), together with
// the run's record of outcomes and progress (null when nobody keeps one).
// The driver never prints to the process streams directly: it prints on two
// message outputs (driver/message_output.hpp) that the caller hands in, the
// library's over its caller's sink, tests' their own.
//
// The progress rule is shared by compression, extraction and comparison:
// every 16384 bytes of a file the record hears of the progress, and a
// console with a progress display (the command line's, on a terminal) shows
// it; before the closing text of a file's line the display may clear what it
// showed. In a log or a pipe nothing is shown, so each file's line holds
// only its result. What the display prints, and where, is its owner's
// business: the library's own runs have none.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/memory_ledger.hpp"
#include "driver/message_output.hpp"
#include "driver/run_record.hpp"

namespace vorlix {

// The command line's progress figures (src/cli/terminal_progress.hpp): a
// plain function pair and its context, called on the run's thread in step
// with the run's messages.
struct ProgressDisplay {
    // Before the byte whose counter value is `counter` (a multiple of
    // 16384) is handled; `record` may be null.
    void (*show)(void* context, int64_t counter, const RunRecord* record) = nullptr;
    // Before the closing text of a file's line.
    void (*clear)(void* context) = nullptr;
    void* context = nullptr;
};

struct Console {
    MessageOutput* out = nullptr;  // the reports
    MessageOutput* err = nullptr;  // the warnings
    std::FILE* in = nullptr;       // the command line's key press
    RunRecord* record = nullptr;
    const ProgressDisplay* display = nullptr;  // null: no progress is shown
};

// Before the byte whose counter value is `counter` is handled.
inline void show_progress(const Console& console, int64_t counter) {
    if (counter > 0 && (counter & 16383) == 0) {
        if (console.display) console.display->show(console.display->context, counter, console.record);
        if (console.record) console.record->progress_at(counter);
    }
}

// Before the closing text of a file's line.
inline void clear_progress(const Console& console) {
    if (console.display) console.display->clear(console.display->context);
}

// A run's closing line: the seconds since the run's ledger was built and
// the peak of its memory.
inline void report_time_and_memory(const Console& console, const MemoryLedger& ledger) {
    console.out->print("Time %1.2f sec, used %lld bytes of memory\n", ledger.seconds(),
                       static_cast<long long>(ledger.peak()));
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A stream closed by its owner's destruction, also when a FatalError passes.
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace vorlix
