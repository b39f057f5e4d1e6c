// SPDX-License-Identifier: MIT
// The POSIX calls the driver makes that Windows lacks, given for the Windows
// build by this header (included into every unit of that build ahead of its
// own includes, see CMakeLists.txt) and posix_compat.cpp. It is a bridge:
// the shared code above it keeps its POSIX shape, and each call here does on
// Windows what the call promises there, with the same safety:
//
// - the *at calls open every name relative to its directory's handle
//   (NtCreateFile with a root directory: a name is one component and cannot
//   be redirected by any path), with FILE_OPEN_REPARSE_POINT wherever
//   O_NOFOLLOW or AT_SYMLINK_NOFOLLOW asks for no link to be followed, and a
//   reparse point found there (a symbolic link, a junction, any other tag)
//   is reported as a link (ELOOP, or S_IFLNK from fstatat); O_CREAT|O_EXCL
//   and mkdirat create with FILE_CREATE; renameat2 with RENAME_NOREPLACE
//   renames by handle without replacing; names compare without regard to
//   case, as NTFS does, so a second name that differs only in case meets
//   the first file (EEXIST) as a second file of the same name would;
// - descriptors are the C library's (_open_osfhandle), so fdopen, fstat and
//   close work on them as elsewhere;
// - names are UTF-8 and reach the system as UTF-16 (wide_names.hpp);
// - getc_unlocked and putc_unlocked are the C library's _nolock forms;
// - calls with nothing to do on Windows (fchown, the signal mask) succeed
//   doing nothing, and say so where they are defined.
#pragma once

#if defined(_WIN32)

#include <fcntl.h>
#include <io.h>
#include <limits.h>  // first, so that its PATH_MAX gives way to the one below
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

inline int getc_unlocked(std::FILE* stream) { return _getc_nolock(stream); }
inline int putc_unlocked(int c, std::FILE* stream) { return _putc_nolock(c, stream); }

// open flags: every open of the shared code asks for O_CLOEXEC, which here
// also makes the descriptor binary (the C library's default is text, which
// turns LF into CR LF and stops reading at a byte 0x1A); no controlling
// terminals, and reads of files never block.
#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#endif
#define O_NOCTTY 0
#define O_NONBLOCK 0
// Honoured by openat only (plain open follows, as the user's own names may).
#define O_NOFOLLOW 0x01000000
#define O_DIRECTORY 0x02000000

#define AT_FDCWD (-100)
#define AT_SYMLINK_NOFOLLOW 0x100
#define RENAME_NOREPLACE 1u
#define F_SETFL 4
#define F_DUPFD_CLOEXEC 1030

#ifndef S_IFLNK
#define S_IFLNK 0xA000
#endif
#ifndef S_ISLNK
#define S_ISLNK(m) (((m) & S_IFMT) == S_IFLNK)
#endif

#undef NAME_MAX
#define NAME_MAX 255
// With the \\?\ form a path may hold 32767 UTF-16 units.
#undef PATH_MAX
#define PATH_MAX 32767

#define UTIME_OMIT ((1l << 30) - 2l)

typedef unsigned uid_t;
typedef unsigned gid_t;

int openat(int directory, const char* name, int flags, ...);
int mkdirat(int directory, const char* name, unsigned mode);
int fstatat(int directory, const char* name, struct stat* st, int flags);
int unlinkat(int directory, const char* name, int flags);
int renameat(int from_directory, const char* from, int to_directory, const char* to);
int renameat2(int from_directory, const char* from, int to_directory, const char* to, unsigned flags);
int linkat(int from_directory, const char* from, int to_directory, const char* to, int flags);
int lstat(const char* path, struct stat* st);
int fcntl(int fd, int command, ...);
int fsync(int fd);
int fchmod(int fd, unsigned mode);
int fchown(int fd, uid_t owner, gid_t group);
int futimens(int fd, const struct timespec times[2]);
struct tm* gmtime_r(const time_t* seconds, struct tm* parts);
// mkdir with POSIX's mode argument (ignored, as by fchmod) and a UTF-8 name.
int mkdir(const char* path, unsigned mode);

// The signal mask: Windows delivers no POSIX signals to a thread, so there is
// nothing to block.
#include <signal.h>
typedef unsigned long long vorlix_sigset_t;
#define sigset_t vorlix_sigset_t
inline int sigfillset(sigset_t* set) { return *set = ~0ull, 0; }
inline int sigemptyset(sigset_t* set) { return *set = 0, 0; }
#ifndef SIG_BLOCK
#define SIG_BLOCK 0
#define SIG_SETMASK 2
#endif
#include <pthread.h>
#undef pthread_sigmask
#define pthread_sigmask vorlix_pthread_sigmask
inline int vorlix_pthread_sigmask(int, const sigset_t*, sigset_t* old) { return old ? (*old = 0, 0) : 0; }

// The processors the process may run on (GetProcessAffinityMask).
struct vorlix_cpu_set {
    unsigned long long mask;
};
#define cpu_set_t vorlix_cpu_set
#define CPU_ZERO(set) ((set)->mask = 0)
#define CPU_COUNT(set) __builtin_popcountll((set)->mask)
int sched_getaffinity(int pid, size_t size, cpu_set_t* set);

namespace vorlix::platform {

// The errno value for a Windows error code.
int errno_of_windows_error(unsigned long error);
// `count` letters or digits, different for every call, process and moment.
void fill_random_name(char* x, int count);

}  // namespace vorlix::platform

#endif
