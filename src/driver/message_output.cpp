// SPDX-License-Identifier: MIT
#include "driver/message_output.hpp"

#include <cstdarg>
#include <string>

namespace vorlix {

// Formats messages and hands them to a backend made of two function pointers and a context,
// keeping one failure flag. print() formats its text and passes it to write(); once a write, a
// flush or the formatting fails, all three methods return at once. The stdio functions at the end
// form such a backend, with the stream as context.
void MessageOutput::write(std::string_view text) {
    if (failed_ || text.empty() || !backend_.write) return;
    if (!backend_.write(backend_.context, text)) failed_ = true;
}

void MessageOutput::print(const char* format, ...) {
    if (failed_ || !backend_.write) return;
    char text[kStackText];
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    // The first vsnprintf uses up `arguments`, so formatting a long text again needs this copy,
    // which every way out below must end.
    va_copy(again, arguments);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0) {
        // A text that cannot be formatted cannot be shown either.
        failed_ = true;
    } else if (length < kStackText) {
        write(std::string_view(text, static_cast<size_t>(length)));
    } else {
        std::string longer;
        try {
            longer.resize(static_cast<size_t>(length));
        } catch (...) {
            va_end(again);
            throw;
        }
        // The closing null lands on the string's own terminator, hence size() + 1.
        std::vsnprintf(longer.data(), longer.size() + 1, format, again);
        va_end(again);
        write(longer);
        return;
    }
    va_end(again);
}

void MessageOutput::flush() {
    if (failed_ || !backend_.flush) return;
    if (!backend_.flush(backend_.context)) failed_ = true;
}

namespace {

bool write_stream(void* context, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), static_cast<std::FILE*>(context)) == text.size();
}

bool flush_stream(void* context) { return std::fflush(static_cast<std::FILE*>(context)) == 0; }

}  // namespace

MessageOutput::Backend stdio_backend(std::FILE* stream) { return {stream, &write_stream, &flush_stream}; }

}  // namespace vorlix
