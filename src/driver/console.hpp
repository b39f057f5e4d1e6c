// SPDX-License-Identifier: MIT
// The console of one run: where the driver prints its progress and result
// lines (out), operating-system error texts and warnings about single files
// (err), and where the pause at the end reads its key (in), together with
// the run's record of outcomes and progress (null when nobody keeps one).
// The driver never prints to the process streams directly: the command line
// hands in standard output and standard error, the library streams that pass
// every message to its caller's sink, and tests their own.
//
// The progress rule is shared by compression, extraction and comparison:
// every 16384 bytes the counter is printed in 12 columns and the cursor is
// moved back over it, so the next number (or the closing text, which is
// padded to 12 columns) overwrites it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "driver/run_record.hpp"

namespace vorlix {

struct Console {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    std::FILE* in = stdin;
    RunRecord* record = nullptr;
};

// Before the byte whose counter value is `counter` is handled.
inline void show_progress(const Console& console, int64_t counter) {
    if (counter > 0 && (counter & 16383) == 0) {
        std::fprintf(console.out, "%12d\b\b\b\b\b\b\b\b\b\b\b\b", static_cast<int>(counter));
        std::fflush(console.out);
        if (console.record) console.record->progress_at(counter);
    }
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A stream closed by its owner's destruction, also when a FatalError passes.
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace vorlix
