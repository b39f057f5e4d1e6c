// SPDX-License-Identifier: MIT
// File operations on Windows: a temporary file in the user's temporary
// directory, opened with FILE_FLAG_DELETE_ON_CLOSE (so it goes however the
// process ends) and shared with no one, and the replacing rename through
// MoveFileExW, written through before it returns.
#include "platform/files.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/posix_compat.hpp"
#include "platform/win32/wide_names.hpp"

namespace vorlix::platform {

namespace {

// Opens, creates and replaces files through wide-character Windows calls and tells whether a
// stream is a console. A temporary file gets a random name and is created only if that name is
// new, with up to 100 tries. The functions that open a file return null on failure with the reason
// in errno, while replace_file returns the errno value itself, or 0.
std::FILE* create_temporary(DWORD flags) {
    wchar_t directory[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, directory);
    // A successful length leaves out the terminating null; a value above MAX_PATH is the size the
    // buffer would have needed, and its contents cannot be used.
    if (length == 0 || length > MAX_PATH) {
        errno = ENOENT;
        return nullptr;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[7] = {};
        fill_random_name(suffix, 6);
        std::wstring name = directory;
        name += L"vorlix-";
        for (int k = 0; k < 6; ++k) name += static_cast<wchar_t>(suffix[k]);
        name += L".tmp";
        HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | flags, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            errno = errno_of_windows_error(GetLastError());
            return nullptr;
        }
        // On success the descriptor owns the handle, so the later _close releases both; only a
        // failure here leaves the handle to CloseHandle.
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
        if (fd < 0) {
            CloseHandle(handle);
            errno = EMFILE;
            return nullptr;
        }
        std::FILE* file = _fdopen(fd, "w+b");
        if (!file) _close(fd);
        return file;
    }
    errno = EEXIST;
    return nullptr;
}

}  // namespace

std::FILE* open_for_reading(const char* path) {
    const std::wstring wide = system_path(path);
    if (wide.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return _wfopen(wide.c_str(), L"rb");
}

std::FILE* temporary_file() { return create_temporary(FILE_FLAG_DELETE_ON_CLOSE); }


bool is_terminal(std::FILE* stream) {
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console, so a stream sent to a file or a pipe counts as
    // no terminal.
    return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

int replace_file(const char* from, const char* to) {
    const std::wstring wide_from = system_path(from);
    const std::wstring wide_to = system_path(to);
    if (wide_from.empty() || wide_to.empty()) return EINVAL;
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails, and the caller gets EXDEV
    // rather than a slow copy.
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    return errno_of_windows_error(GetLastError());
}

}  // namespace vorlix::platform
