// SPDX-License-Identifier: MIT
#include "core/fatal_error.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vorlix {

void raise_fatal(Result code, const char* message) {
    FatalError error;
    error.code = code;
    if (message) {
        error.text = message;
        error.text += '\n';
    }
    throw error;
}

void raise_fatal(Result code, MessageStream stream, std::string text, std::string subject) {
    throw FatalError{std::move(text), stream, code, std::move(subject)};
}

void raise_fatal_formatted(Result code, const char* subject, MessageStream stream, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    // The measuring call uses up its argument list, so the writing pass needs a copy of its own.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    // A negative length, a formatting failure, leaves the text empty; the error is still thrown.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The extra byte is for the NUL, which lands on the string's own terminator: 5 characters pass
    // 6.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    // A std::string must not be built from null, so a missing subject becomes an empty one.
    raise_fatal(code, stream, std::move(text), subject ? subject : "");
}

void raise_system_error(Result code, const char* name, int error_number, const char* subject) {
    raise_fatal_formatted(error_number == ENOMEM ? Result::OUT_OF_MEMORY : code, subject ? subject : name,
                          MessageStream::ERR, "%s: %s\n", name, std::strerror(error_number));
}

}  // namespace vorlix
