// SPDX-License-Identifier: MIT
#include "cli/terminal_progress.hpp"

#include <cstdio>

namespace vorlix {

void TerminalProgress::show(void* context, int64_t counter, const RunRecord* record) {
    auto* self = static_cast<TerminalProgress*>(context);
    // The figures, then as many backspaces: one write, then shown at once.
    constexpr int kFigures = 96;
    char text[2 * kFigures];
    // The width of 12 is a minimum. An int64_t prints as at most 20 characters, so the room passed
    // to the second snprintf stays positive.
    int length = std::snprintf(text, kFigures, "%12lld", static_cast<long long>(counter));
    if (record) {
        length += std::snprintf(text + length, kFigures - static_cast<size_t>(length),
                                "  file %d of %d, %d%% of all bytes", record->file_number(), record->file_count(),
                                record->percent_at(counter));
    }
    // snprintf returns the length the full text would have had, so a cut text is counted as the 95
    // characters really stored. Text and backspaces then take at most 190 of the 192 bytes, and
    // the first backspace replaces the terminating null.
    if (length >= kFigures) length = kFigures - 1;
    for (int k = 0; k < length; ++k) text[length + k] = '\b';
    self->out_->write(std::string_view(text, 2 * static_cast<size_t>(length)));
    self->out_->flush();
}

// Erases from the cursor to the end of the line; show leaves the cursor on the first figure.
void TerminalProgress::clear(void* context) { static_cast<TerminalProgress*>(context)->out_->write("\x1b[K"); }

}  // namespace vorlix
