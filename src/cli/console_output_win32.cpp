// SPDX-License-Identifier: MIT
// The console's text on Windows. Bytes written to a console are read in its
// code page, which is seldom UTF-8: a stream that is a console (one whose
// handle has a console mode) gets its text converted to UTF-16 and written
// with WriteConsoleW instead. Anything else (a file, a pipe) gets the UTF-8
// bytes unchanged, as on every other system. The conversion goes through a
// buffer on the stack, a piece at a time, each piece ending at the end of a
// character; a byte that is not UTF-8 shows as the replacement character.
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "cli/console_output.hpp"

namespace vorlix {

namespace {

constexpr size_t kPiece = 1024;  // bytes; never more UTF-16 units than that

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool write_console(void* context, std::string_view text) {
    auto* stream = static_cast<ConsoleStream*>(context);
    // Whatever went through the stream's own buffer comes first.
    if (std::fflush(stream->stream) != 0) return false;
    const HANDLE console = static_cast<HANDLE>(stream->console);
    wchar_t wide[kPiece];
    while (!text.empty()) {
        size_t piece = std::min(text.size(), kPiece);
        if (piece < text.size()) {
            // A character of up to four bytes is not cut in two.
            size_t cut = piece;
            while (cut > 0 && piece - cut < 3 && is_continuation(text[cut])) --cut;
            if (cut > 0 && !is_continuation(text[cut])) piece = cut;
        }
        const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(piece), wide,
                                              static_cast<int>(kPiece));
        if (units <= 0) return false;
        for (DWORD done = 0, written = 0; done < static_cast<DWORD>(units); done += written) {
            if (!WriteConsoleW(console, wide + done, static_cast<DWORD>(units) - done, &written, nullptr) ||
                written == 0)
                return false;
        }
        text.remove_prefix(piece);
    }
    return true;
}

bool flush_console(void* context) { return std::fflush(static_cast<ConsoleStream*>(context)->stream) == 0; }

}  // namespace

MessageOutput::Backend console_backend(ConsoleStream& stream) {
    const int descriptor = _fileno(stream.stream);
    const HANDLE handle = descriptor >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)) : INVALID_HANDLE_VALUE;
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return stdio_backend(stream.stream);
    stream.console = handle;
    return {&stream, &write_console, &flush_console};
}

}  // namespace vorlix
