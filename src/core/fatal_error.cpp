// SPDX-License-Identifier: MIT
#include "core/fatal_error.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vorlix {

void raise_fatal(const char* message) {
    FatalError error;
    if (message) {
        error.text = message;
        error.text += '\n';
    }
    throw error;
}

void raise_fatal(MessageStream stream, std::string text) { throw FatalError{std::move(text), stream}; }

void raise_fatal_formatted(MessageStream stream, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    raise_fatal(stream, std::move(text));
}

void raise_system_error(const char* name, int error_number) {
    raise_fatal_formatted(MessageStream::ERR, "%s: %s\n", name, std::strerror(error_number));
}

}  // namespace vorlix
