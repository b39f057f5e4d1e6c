// SPDX-License-Identifier: MIT
// The POSIX calls of posix_compat.hpp on Windows. Every name below a
// directory descriptor is opened with NtCreateFile relative to that
// directory's handle: the object manager resolves the one component inside
// that directory only, so nothing planted on the way (a junction, a
// symbolic link, a changed parent) can send it elsewhere; reparse points are
// opened as themselves (FILE_OPEN_REPARSE_POINT) and then refused by their
// attribute.
#include "platform/win32/posix_compat.hpp"

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <string>

#include "platform/files.hpp"
#include "platform/win32/wide_names.hpp"

#ifndef FILE_OPEN_REPARSE_POINT
// Gives directory-relative file calls, stat, rename and time calls their POSIX results on top of
// Win32 and native NT calls. A name below a directory descriptor goes through open_below, which
// checks it, converts it to UTF-16 and returns a handle; with AT_FDCWD the path goes through
// system_path instead, except in renameat2, which refuses it. The handle then either passes to a C
// library descriptor or is used once and closed before the return. Win32 errors and NT statuses
// have separate tables to errno, and fail stores the value and yields -1.
#define FILE_OPEN_REPARSE_POINT 0x00200000
#endif
#ifndef FILE_DIRECTORY_FILE
#define FILE_DIRECTORY_FILE 0x00000001
#endif
#ifndef FILE_NON_DIRECTORY_FILE
#define FILE_NON_DIRECTORY_FILE 0x00000040
#endif
#ifndef FILE_SYNCHRONOUS_IO_NONALERT
#define FILE_SYNCHRONOUS_IO_NONALERT 0x00000020
#endif
#ifndef FILE_OPEN_FOR_BACKUP_INTENT
#define FILE_OPEN_FOR_BACKUP_INTENT 0x00004000
#endif
#ifndef FILE_OPEN
#define FILE_OPEN 0x00000001
#endif
#ifndef FILE_CREATE
#define FILE_CREATE 0x00000002
#endif

namespace vorlix::platform {

// Folds several Windows codes into one errno value: a missing file, a missing path and an invalid
// drive all give ENOENT. A code outside the table becomes EIO, so the result is never 0, not even
// for ERROR_SUCCESS.
int errno_of_windows_error(unsigned long error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        default:
            return EIO;
    }
}

// Writes count characters and no terminating null. Short names must repeat in the end, one
// character having only 62 values, so a caller has to create its file exclusively and draw again
// on a clash.
void fill_random_name(char* x, int count) {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // A counter of the process (atomic, so two threads never draw alike),
    // the time to 100 ns and the process id.
    static std::atomic<uint64_t> counter{0};
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    // The counter sets apart calls that read the same clock value, and the process id sets apart
    // processes whose counters are equal. The products may overflow: unsigned arithmetic wraps.
    uint64_t seed = (uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime) * 0x9e3779b97f4a7c15u ^
                    (uint64_t{GetCurrentProcessId()} << 32) ^
                    (counter.fetch_add(1, std::memory_order_relaxed) * 0xbf58476d1ce4e5b9u);
    for (int k = 0; k < count; ++k) {
        // The state carries over from one character to the next, so each is drawn from a newly
        // mixed value. A remainder of 0 picks A and 61 picks 9; the null that ends kChars is out
        // of reach.
        seed ^= seed >> 33;
        seed *= 0xff51afd7ed558ccdu;
        seed ^= seed >> 29;
        x[k] = kChars[seed % 62];
    }
}

}  // namespace vorlix::platform

using vorlix::platform::errno_of_windows_error;
using vorlix::platform::system_path;
using vorlix::platform::wide_name;

namespace {

int fail(int error) {
    errno = error;
    return -1;
}

// The NT calls return their result as a status rather than through GetLastError, hence a table of
// their own. Failure statuses are negative as NTSTATUS, so the cast to unsigned is what lets them
// match the labels.
int errno_of_status(NTSTATUS status) {
    switch (static_cast<uint32_t>(status)) {
        case 0xC0000034u:  // STATUS_OBJECT_NAME_NOT_FOUND
        case 0xC000003Au:  // STATUS_OBJECT_PATH_NOT_FOUND
        case 0xC0000056u:  // STATUS_DELETE_PENDING
            return ENOENT;
        case 0xC0000035u:  // STATUS_OBJECT_NAME_COLLISION
            return EEXIST;
        case 0xC0000103u:  // STATUS_NOT_A_DIRECTORY
            return ENOTDIR;
        case 0xC00000BAu:  // STATUS_FILE_IS_A_DIRECTORY
            return EISDIR;
        case 0xC0000022u:  // STATUS_ACCESS_DENIED
        case 0xC0000043u:  // STATUS_SHARING_VIOLATION
            return EACCES;
        case 0xC0000033u:  // STATUS_OBJECT_NAME_INVALID
        case 0xC000000Du:  // STATUS_INVALID_PARAMETER
            return EINVAL;
        case 0xC0000106u:  // STATUS_NAME_TOO_LONG
            return ENAMETOOLONG;
        case 0xC000007Fu:  // STATUS_DISK_FULL
            return ENOSPC;
        default:
            return EIO;
    }
}

// The handle is borrowed: the descriptor still owns it, so callers here must not close it. A bad
// descriptor gives -1, which is INVALID_HANDLE_VALUE.
HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// One component: no separator, no stream or drive colon, not "." or "..".
bool is_single_component(const char* name) {
    if (!*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    // Comparing bytes is enough for UTF-8, where each byte of a multi-byte character is 0x80 or
    // above and cannot look like a separator or a colon. A name such as a:b is refused because it
    // would mean stream b of file a.
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') return false;
    return true;
}

// Asks the open handle and not the name, so the answer holds for the object that was opened even
// if the name has since been given to another.
bool is_reparse_point(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return false;
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// NtCreateFile of one component below `directory`; the handle, or nullptr
// with errno.
HANDLE open_below(int directory, const char* name, ACCESS_MASK access, ULONG disposition, ULONG options) {
    if (!is_single_component(name)) {
        errno = EINVAL;
        return nullptr;
    }
    std::wstring wide = wide_name(name);
    // NTFS holds 255 UTF-16 units in a name.
    if (wide.empty() || wide.size() > 255) {
        // The name was checked not to be empty, so an empty wide form here means that the
        // conversion failed.
        errno = wide.empty() ? EINVAL : ENAMETOOLONG;
        return nullptr;
    }
    HANDLE root = handle_of(directory);
    if (root == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return nullptr;
    }
    UNICODE_STRING object_name;
    // Points into wide, which must stay alive and unchanged until NtCreateFile returns. The
    // lengths are in bytes without a null: the longest name, 255 units, gives 510, which fits a
    // USHORT.
    object_name.Buffer = wide.data();
    object_name.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    object_name.MaximumLength = object_name.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, root, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    // FILE_SYNCHRONOUS_IO_NONALERT requires SYNCHRONIZE access. FILE_READ_ATTRIBUTES is added so
    // that is_reparse_point and fill_stat can query the handle whatever the caller asked for;
    // fstatat passes 0 and relies on this.
    const NTSTATUS status =
        NtCreateFile(&handle, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io, nullptr,
                     FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition,
                     options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status < 0) {
        errno = errno_of_status(status);
        return nullptr;
    }
    return handle;
}

// Takes over the handle in both outcomes: the descriptor owns it on success, and it is closed on
// failure. Callers can therefore return the result directly and must not touch the handle again.
int descriptor_of(HANDLE handle, int flags) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return fail(EMFILE);
    }
    return fd;
}

}  // namespace

int openat(int directory, const char* name, int flags, ...) {
    // _O_RDONLY is 0 and cannot be tested as a bit, so the masked value is compared as a whole and
    // reading is the case left over.
    const int access_mode = flags & (_O_RDONLY | _O_WRONLY | _O_RDWR);
    ACCESS_MASK access = 0;
    if (flags & O_DIRECTORY)
        access = FILE_LIST_DIRECTORY | FILE_TRAVERSE;
    else if (access_mode == _O_WRONLY)
        access = FILE_GENERIC_WRITE | DELETE;
    else if (access_mode == _O_RDWR)
        access = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
    else
        access = FILE_GENERIC_READ;
    const bool exclusive = (flags & _O_CREAT) && (flags & _O_EXCL);
    const ULONG disposition = exclusive ? FILE_CREATE : FILE_OPEN;
    // The system itself refuses the wrong kind: below a directory descriptor, a file asked for
    // with O_DIRECTORY gives ENOTDIR, and a directory asked for without it gives EISDIR.
    ULONG options = (flags & O_DIRECTORY) ? FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT : FILE_NON_DIRECTORY_FILE;
    if (flags & O_NOFOLLOW) options |= FILE_OPEN_REPARSE_POINT;
    if (directory == AT_FDCWD) {
        // Only the target itself is opened this way: the user's own name,
        // followed as the system follows it.
        const std::wstring wide = system_path(name);
        if (wide.empty()) return fail(EINVAL);
        const DWORD create = exclusive ? CREATE_NEW : OPEN_EXISTING;
        // A directory opens too (as open(2) opens one for reading), so that
        // the caller's fstat finds it is no regular file.
        DWORD attributes = ((flags & O_DIRECTORY) || access_mode == _O_RDONLY) ? FILE_FLAG_BACKUP_SEMANTICS
                                                                              : FILE_ATTRIBUTE_NORMAL;
        if (flags & O_NOFOLLOW) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
        HANDLE handle = CreateFileW(wide.c_str(), access | SYNCHRONIZE | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, create, attributes,
                                    nullptr);
        // CreateFileW reports failure as INVALID_HANDLE_VALUE, while open_below returns null, so
        // the two routes need different tests.
        if (handle == INVALID_HANDLE_VALUE) return fail(errno_of_windows_error(GetLastError()));
        // The link is opened as itself and refused afterwards. A check by name before the open
        // would leave time for the name to become a link in between.
        if ((flags & O_NOFOLLOW) && is_reparse_point(handle)) {
            CloseHandle(handle);
            return fail(ELOOP);
        }
        // Only the access mode is passed on: O_NOFOLLOW and O_DIRECTORY are bits defined by this
        // bridge and mean nothing to the C library.
        return descriptor_of(handle, flags & (_O_RDONLY | _O_WRONLY | _O_RDWR));
    }
    HANDLE handle = open_below(directory, name, access, disposition, options);
    if (!handle) return -1;
    if ((flags & O_NOFOLLOW) && is_reparse_point(handle)) {
        // A link or junction is never followed, nor written: a new file has none.
        CloseHandle(handle);
        return fail(ELOOP);
    }
    return descriptor_of(handle, flags & (_O_RDONLY | _O_WRONLY | _O_RDWR));
}

int mkdirat(int directory, const char* name, unsigned) {
    // FILE_CREATE fails with EEXIST if the name is taken by a file or a directory. The handle is
    // only a by-product of creating and is closed at once; the mode is ignored.
    HANDLE handle = open_below(directory, name, FILE_LIST_DIRECTORY, FILE_CREATE,
                               FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (!handle) return -1;
    CloseHandle(handle);
    return 0;
}

namespace {

// A stat of an open handle: the kind (a reparse point counts as a link),
// size and times.
void fill_stat(HANDLE handle, struct stat* st) {
    // Fields not set below stay 0, st_ino among them, so st_ino cannot be used to tell two files
    // apart.
    std::memset(st, 0, sizeof *st);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return;
    // Tested before the directory attribute because a junction carries both, and would otherwise
    // be reported as a plain directory.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        st->st_mode = S_IFLNK | 0777;
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        st->st_mode = S_IFDIR | 0777;
    else
        st->st_mode = S_IFREG | ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666);
    st->st_size = static_cast<decltype(st->st_size)>(uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow);
    st->st_dev = info.dwVolumeSerialNumber;
    st->st_nlink = static_cast<short>(info.nNumberOfLinks);
    const uint64_t ticks = uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 | info.ftLastWriteTime.dwLowDateTime;
    // File times count 100 ns ticks from 1601, and 11644473600 seconds lie between that and 1970,
    // so 116444736000000000 ticks give 0. The cast to a signed type comes before the subtraction,
    // which lets times before 1970 come out negative.
    st->st_mtime = static_cast<time_t>(ticks / 10000000u) - 11644473600;
}

}  // namespace

int fstatat(int directory, const char* name, struct stat* st, int flags) {
    const ULONG options = (flags & AT_SYMLINK_NOFOLLOW) ? FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT
                                                        : FILE_OPEN_FOR_BACKUP_INTENT;
    // For AT_FDCWD the null only means that nothing is open yet: the branch below either sets a
    // handle or returns, so the later null test catches failures of open_below alone.
    HANDLE handle = directory == AT_FDCWD ? nullptr : open_below(directory, name, 0, FILE_OPEN, options);
    if (directory == AT_FDCWD) {
        const std::wstring wide = system_path(name);
        if (wide.empty()) return fail(EINVAL);
        DWORD attributes = FILE_FLAG_BACKUP_SEMANTICS;
        if (flags & AT_SYMLINK_NOFOLLOW) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
        handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, attributes, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return fail(errno_of_windows_error(GetLastError()));
    }
    if (!handle) return -1;
    fill_stat(handle, st);
    CloseHandle(handle);
    return 0;
}

int lstat(const char* path, struct stat* st) { return fstatat(AT_FDCWD, path, st, AT_SYMLINK_NOFOLLOW); }

// The flags are not read, and both routes remove files only: a directory gives an error.
int unlinkat(int directory, const char* name, int) {
    if (directory == AT_FDCWD) {
        const std::wstring wide = system_path(name);
        if (wide.empty()) return fail(EINVAL);
        return DeleteFileW(wide.c_str()) ? 0 : fail(errno_of_windows_error(GetLastError()));
    }
    // With FILE_OPEN_REPARSE_POINT a symbolic link is removed itself and its target stays.
    HANDLE handle = open_below(directory, name, DELETE, FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (!handle) return -1;
    FILE_DISPOSITION_INFO disposition{};
    // This marks the file for deletion, and it goes once its handles are closed, ours included.
    // The error is saved before CloseHandle can change it.
    disposition.DeleteFile = TRUE;
    const bool removed = SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
    const DWORD error = GetLastError();
    CloseHandle(handle);
    return removed ? 0 : fail(errno_of_windows_error(error));
}

int renameat2(int from_directory, const char* from, int to_directory, const char* to, unsigned flags) {
    if (from_directory == AT_FDCWD || to_directory == AT_FDCWD) return fail(EINVAL);
    // open_below checks the old name, but the new one never passes through it, so the same rule is
    // applied here.
    if (!is_single_component(to)) return fail(EINVAL);
    const std::wstring wide_to = wide_name(to);
    if (wide_to.empty()) return fail(EINVAL);
    HANDLE handle =
        open_below(from_directory, from, DELETE, FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (!handle) return -1;
    // The new name is relative to the target directory's handle, as the old one was.
    std::string buffer(sizeof(FILE_RENAME_INFO) + wide_to.size() * sizeof(wchar_t), '\0');
    // The structure ends in an array of one wchar_t, and the name runs on into the extra bytes of
    // buffer. FileNameLength counts bytes, so a name of 5 units gives 10.
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = (flags & RENAME_NOREPLACE) ? FALSE : TRUE;
    info->RootDirectory = handle_of(to_directory);
    info->FileNameLength = static_cast<DWORD>(wide_to.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, wide_to.data(), info->FileNameLength);
    // FileRenameInformation (10), as the system call takes it: the layout is FILE_RENAME_INFO's.
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtSetInformationFile(handle, &io, info, static_cast<ULONG>(buffer.size()),
                                                 static_cast<FILE_INFORMATION_CLASS>(10));
    CloseHandle(handle);
    // With RENAME_NOREPLACE a target that exists gives a name collision, which the caller sees as
    // EEXIST.
    return status >= 0 ? 0 : fail(errno_of_status(status));
}

// Flags of 0 leave ReplaceIfExists on, so an existing target file is replaced.
int renameat(int from_directory, const char* from, int to_directory, const char* to) {
    return renameat2(from_directory, from, to_directory, to, 0);
}

// renameat2 never lacks RENAME_NOREPLACE here, so no caller needs a hard link.
int linkat(int, const char*, int, const char*, int) { return fail(ENOSYS); }

int fcntl(int fd, int command, ...) {
    if (command == F_SETFL) return 0;  // no flag of ours needs clearing on Windows
    if (command == F_DUPFD_CLOEXEC) return _dup(fd);
    return fail(EINVAL);
}

// Reaches only what the descriptor has been given: data still in a FILE buffer must be flushed by
// the caller first.
int fsync(int fd) { return _commit(fd); }

// Permission bits are not Windows' access control: a new file gets its
// directory's inherited rights, which is what a user there expects.
int fchmod(int, unsigned) { return 0; }
int fchown(int, uid_t, gid_t) { return 0; }

// Sets the modification time from times[1]; the access time in times[0] is not applied.
int futimens(int fd, const struct timespec times[2]) {
    if (times[1].tv_nsec == UTIME_OMIT) return 0;
    // The reverse of the conversion in fill_stat: 0 s and 250 ns give 116444736000000002 ticks,
    // the last 50 ns being dropped. A negative tv_sec wraps in the cast and wraps back in the sum,
    // so times from 1601 on work.
    const uint64_t ticks = (static_cast<uint64_t>(times[1].tv_sec) + 11644473600u) * 10000000u +
                           static_cast<uint64_t>(times[1].tv_nsec) / 100u;
    FILETIME written;
    written.dwLowDateTime = static_cast<DWORD>(ticks);
    written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    // The null pointers leave the creation and access times alone. The descriptor must have been
    // opened for writing, as a read-only one lacks the right to change attributes.
    return SetFileTime(handle_of(fd), nullptr, nullptr, &written) ? 0 : fail(errno_of_windows_error(GetLastError()));
}

// gmtime_s takes its arguments the other way round and returns an error number, so 0 is turned
// into the pointer and other values into null.
struct tm* gmtime_r(const time_t* seconds, struct tm* parts) { return gmtime_s(parts, seconds) == 0 ? parts : nullptr; }

int mkdir(const char* path, unsigned) {
    const std::wstring wide = system_path(path);
    if (wide.empty()) return fail(ENOENT);
    return CreateDirectoryW(wide.c_str(), nullptr) ? 0 : fail(errno_of_windows_error(GetLastError()));
}

int sched_getaffinity(int, size_t, cpu_set_t* set) {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return fail(EINVAL);
    // Each set bit is one processor, and CPU_COUNT counts them: a mask of 0x0F gives 4. The
    // process id and size arguments are ignored, so the answer is for the calling process.
    set->mask = process;
    return 0;
}
