// SPDX-License-Identifier: MIT
// Directory entries through FindFirstFileW and FindNextFileW, names turned
// into UTF-8; identity from GetFileInformationByHandle (the volume serial
// number and the 64-bit file index).
#include "platform/directory_listing.hpp"

#include <windows.h>

#include <cerrno>
#include <cwchar>

#include "platform/win32/posix_compat.hpp"
#include "platform/win32/wide_names.hpp"

namespace vorlix::platform {

namespace {

// Walks a directory through a Windows search handle and reads a file's identity through a
// short-lived handle. Opening the search already yields one entry, so the constructor keeps that
// name in first_ and next gives it out before asking the system for more. The two dot entries are
// dropped in both places. Failures are told through errno, which next clears on entry, so false
// with errno 0 means the end of the listing.
bool is_dot_entry(const wchar_t* name) { return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0; }

}  // namespace

DirectoryListing::DirectoryListing(const char* path) {
    std::wstring pattern = system_path(path);
    if (pattern.empty()) {
        errno = ENOENT;
        return;
    }
    // The search takes a pattern, not a directory: a path ending in dir becomes dir\*, and one
    // that already ends in a separator gets only the star.
    if (pattern.back() != L'/' && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE handle = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_of_windows_error(GetLastError());
        return;
    }
    handle_ = handle;
    if (!is_dot_entry(found.cFileName)) {
        first_ = utf8_name(found.cFileName, std::wcslen(found.cFileName));
        first_pending_ = true;
    }
}

DirectoryListing::~DirectoryListing() {
    if (handle_) FindClose(static_cast<HANDLE>(handle_));
}

bool DirectoryListing::next(std::string& name) {
    errno = 0;
    if (first_pending_) {
        first_pending_ = false;
        name = first_;
        if (!name.empty()) return true;
    }
    WIN32_FIND_DATAW found;
    while (FindNextFileW(static_cast<HANDLE>(handle_), &found)) {
        if (is_dot_entry(found.cFileName)) continue;
        name = utf8_name(found.cFileName, std::wcslen(found.cFileName));
        // A name that is not valid UTF-16 has no UTF-8 form: it cannot be
        // stored, and is said to be left out rather than changed.
        if (name.empty()) {
            errno = EILSEQ;
            return false;
        }
        return true;
    }
    if (GetLastError() != ERROR_NO_MORE_FILES) errno = errno_of_windows_error(GetLastError());
    return false;
}

bool identity_of(const char* path, FileIdentity& identity) {
    const std::wstring wide = system_path(path);
    if (wide.empty()) {
        errno = ENOENT;
        return false;
    }
    // Asking for attributes only, with full sharing, avoids clashes with other openers; without
    // backup semantics CreateFileW would refuse to open a directory.
    HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_of_windows_error(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(handle, &info);
    // Read before CloseHandle, which may overwrite the thread's last error.
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (!ok) {
        errno = errno_of_windows_error(error);
        return false;
    }
    identity.volume = info.dwVolumeSerialNumber;
    // Widened before the shift, since a 32-bit value cannot be shifted by 32: high 1 and low 2
    // give 4294967298.
    identity.index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    return true;
}

}  // namespace vorlix::platform
