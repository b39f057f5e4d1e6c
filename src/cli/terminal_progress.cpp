// SPDX-License-Identifier: MIT
#include "cli/terminal_progress.hpp"

namespace vorlix {

void TerminalProgress::show(void* context, int64_t counter, const RunRecord* record) {
    auto* self = static_cast<TerminalProgress*>(context);
    char text[96];
    int length = std::snprintf(text, sizeof text, "%12lld", static_cast<long long>(counter));
    if (record) {
        length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length),
                                "  file %d of %d, %d%% of all bytes", record->file_number(), record->file_count(),
                                record->percent_at(counter));
    }
    std::fputs(text, self->out_);
    for (int k = 0; k < length; ++k) std::fputc('\b', self->out_);
    std::fflush(self->out_);
}

void TerminalProgress::clear(void* context) { std::fputs("\x1b[K", static_cast<TerminalProgress*>(context)->out_); }

}  // namespace vorlix
