// SPDX-License-Identifier: MIT
// UTF-8 <-> UTF-16 through the system's converters, strict in both ways.
#include "platform/win32/wide_names.hpp"

#include <windows.h>

#include <cstring>

namespace vorlix::platform {

// Converts in two passes, one to measure and one to fill, with the same flags so that both agree
// on the length. The byte count leaves out the terminator, so none ends up counted in the result.
std::wstring wide_name(const char* utf8) {
    const int bytes = static_cast<int>(std::strlen(utf8));
    if (bytes == 0) return {};
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, bytes, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, bytes, wide.data(), length);
    return wide;
}

std::wstring system_path(const char* utf8) {
    // An invalid name stays empty: its size of 0 is below the threshold of 248 (260 less 12), so
    // it returns before any prefix is added.
    std::wstring path = wide_name(utf8);
    // Short paths keep their own form (relative ones stay relative).
    if (path.size() < MAX_PATH - 12 || path.rfind(L"\\\\?\\", 0) == 0) return path;
    // With no buffer the call returns the size needed including the terminating null; on success
    // the second returns the length without it. A result of length or more therefore means the
    // path no longer fitted, and the unprefixed path is returned.
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return path;
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) return path;
    full.resize(written);
    for (wchar_t& c : full)
        if (c == L'/') c = L'\\';
    // A network path swaps its two leading backslashes for the prefix: \\host\share\f becomes
    // \\?\UNC\host\share\f.
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The length is explicit, so the input needs no terminator. An unpaired surrogate makes the
// measuring call return 0, and the result is empty.
std::string utf8_name(const wchar_t* wide, size_t length) {
    if (length == 0) return {};
    const int count = static_cast<int>(length);
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, count, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, count, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

}  // namespace vorlix::platform
