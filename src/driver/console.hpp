// SPDX-License-Identifier: MIT
// The console of one run: where the driver prints its progress and result
// lines (out), operating-system error texts and warnings about single files
// (err), and where the pause at the end reads its key (in), together with
// the run's record of outcomes and progress (null when nobody keeps one).
// The driver never prints to the process streams directly: the command line
// hands in standard output and standard error, the library streams that pass
// every message to its caller's sink, and tests their own.
//
// The progress rule is shared by compression, extraction and comparison, and
// holds only for a console on a terminal (`terminal`): every 16384 bytes the
// file's counter is printed in 12 columns, followed by the run's overall
// figure ("file k of n, p% of all bytes") when the run keeps a record, and
// the cursor is moved back over it, so the next figures (or the closing
// text) overwrite it; clear_progress erases what the closing text does not
// cover. In a log or a pipe nothing of it is printed, so each file's line
// holds only its result. The record hears of the progress either way.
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
    bool terminal = false;  // `out` shows on a terminal: the progress figures are printed
};

// Before the byte whose counter value is `counter` is handled.
inline void show_progress(const Console& console, int64_t counter) {
    if (counter > 0 && (counter & 16383) == 0) {
        if (console.terminal) {
            char text[96];
            int length = std::snprintf(text, sizeof text, "%12lld", static_cast<long long>(counter));
            if (console.record) {
                const RunRecord& r = *console.record;
                length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length),
                                        "  file %d of %d, %d%% of all bytes", r.file_number(), r.file_count(),
                                        r.percent_at(counter));
            }
            std::fputs(text, console.out);
            for (int k = 0; k < length; ++k) std::fputc('\b', console.out);
            std::fflush(console.out);
        }
        if (console.record) console.record->progress_at(counter);
    }
}

// Before the closing text of a file's line: on a terminal, erases the rest
// of the line (the progress figures beyond the text's 12 columns).
inline void clear_progress(const Console& console) {
    if (console.terminal) std::fputs("\x1b[K", console.out);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A stream closed by its owner's destruction, also when a FatalError passes.
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace vorlix
