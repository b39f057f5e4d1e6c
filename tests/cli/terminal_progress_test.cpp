// SPDX-License-Identifier: MIT
// The progress figures: printed only with the command line's terminal
// display, every 16384 bytes, the file's counter in 64 bits (a transformed
// segment of a file just under 2 GiB counts past 2^31) and the run's overall
// figure, followed by as many backspaces as were printed; the record hears
// of the progress whether or not anything is printed.
#include "cli/terminal_progress.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/captured_output.hpp"

namespace vorlix {
namespace {

std::string back(const std::string& text) { return text + std::string(text.size(), '\b'); }

TEST(Console, ProgressFiguresOnlyOnATerminal) {
    struct Case {
        const char* what;
        bool terminal;
        bool record;
        int64_t counter;
        std::string printed;
        uint64_t reported;  // the record's last progress value (0: none)
    };
    // Two files: 1000 bytes done, the second of 4294968296 bytes now.
    const Case cases[] = {
        {"not at a multiple", true, true, 16383, "", 0},
        {"first figure", true, true, 16384, back("       16384  file 2 of 2, 0% of all bytes"), 17384},
        {"past 2^31", true, true, int64_t{1} << 31, back("  2147483648  file 2 of 2, 50% of all bytes"),
         1000 + (uint64_t{1} << 31)},
        {"no record: the counter only", true, false, int64_t{1} << 32, back("  4294967296"), 0},
        {"a log", false, true, int64_t{1} << 31, "", 1000 + (uint64_t{1} << 31)},
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> reports;
        RunRecord record([&](uint64_t done, uint64_t) { reports.push_back(done); });
        record.set_total(4294968296u + 1000u);
        record.set_file_count(2);
        record.begin_file(1000);
        record.extracted("a", 1000, FileOutcome::EXTRACTED);
        record.begin_file(4294968296);
        reports.clear();
        testing::CapturedOutput out;
        const TerminalProgress terminal(out.get());
        const Console console{out.get(), out.get(), nullptr, c.record ? &record : nullptr,
                              c.terminal ? terminal.display() : nullptr};
        show_progress(console, c.counter);
        EXPECT_EQ(out.text(), c.printed) << c.what;
        EXPECT_EQ(reports.empty() ? 0 : reports.back(), c.reported) << c.what;
        clear_progress(console);
        EXPECT_EQ(out.text(), c.printed + (c.terminal ? "\x1b[K" : "")) << c.what;
    }
}

}  // namespace
}  // namespace vorlix
