// SPDX-License-Identifier: MIT
// The command line's progress figures on a terminal: every 16384 bytes the
// file's counter is printed in 12 columns, followed by the run's overall
// figure ("file k of n, p% of all bytes") when the run keeps a record, and
// the cursor is moved back over it, so the next figures (or the closing
// text) overwrite it; before a file's closing text the rest of the line is
// erased (the figures beyond the text's 12 columns). The command line shows
// them only when its standard output is a terminal, never in a log or a
// pipe; the library's runs never print them.
#pragma once

#include <cstdint>

#include "driver/console.hpp"

namespace vorlix {

class TerminalProgress {
public:
    explicit TerminalProgress(MessageOutput* out) : out_(out) {
        display_.show = &TerminalProgress::show;
        display_.clear = &TerminalProgress::clear;
        display_.context = this;
    }
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    const ProgressDisplay* display() const { return &display_; }

private:
    static void show(void* context, int64_t counter, const RunRecord* record);
    static void clear(void* context);

    MessageOutput* out_;
    ProgressDisplay display_;
};

}  // namespace vorlix
