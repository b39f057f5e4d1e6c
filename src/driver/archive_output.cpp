// SPDX-License-Identifier: MIT
// The temporary archive file, its commit by rename, and the signal cleanup
// table (POSIX: open with O_EXCL, fsync, rename, sigaction).
#include "driver/archive_output.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/fatal_error.hpp"
#include "driver/printable_name.hpp"

namespace vorlix {

namespace {

// The temporary files being written, for the signal handler. This table is
// the one process-wide object of the library, and deliberately so: a signal
// is delivered to the process, not to a run, so the handler can only reach
// the files of every run in progress through a table that belongs to none of
// them. It is lock-free (each slot's state is one atomic) and of fixed size,
// so the handler reads it without locks or allocation; a run that finds no
// free slot, or a path longer than a slot holds, still works, only without
// the cleanup on a signal.
constexpr int kCleanupSlots = 16;
constexpr size_t kCleanupPathBytes = 4096;

enum SlotState : int {
    FREE,      // unused
    FILLING,   // taken by a run that is copying its path in
    ACTIVE,    // holds the path of a temporary file being written
    CLAIMED,   // a handler is removing the file
    REMOVED,   // a handler removed it; the owner frees the slot
};

struct CleanupSlot {
    std::atomic<int> state{FREE};
    char path[kCleanupPathBytes];
};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free slot states");

CleanupSlot cleanup_table[kCleanupSlots];

int register_for_cleanup(const std::string& path) {
    if (path.size() >= kCleanupPathBytes) return -1;
    for (int k = 0; k < kCleanupSlots; ++k) {
        CleanupSlot& slot = cleanup_table[k];
        int expected = FREE;
        if (!slot.state.compare_exchange_strong(expected, FILLING, std::memory_order_acquire)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(ACTIVE, std::memory_order_release);
        return k;
    }
    return -1;
}

void release_cleanup_slot(int k) {
    if (k < 0) return;
    std::atomic<int>& state = cleanup_table[k].state;
    for (;;) {
        int expected = ACTIVE;
        if (state.compare_exchange_strong(expected, FREE, std::memory_order_acq_rel)) return;
        if (expected == REMOVED) {
            state.store(FREE, std::memory_order_release);
            return;
        }
        // CLAIMED: a handler on another thread is removing the file right now.
    }
}

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

void remove_and_reraise(int signal_number) {
    const int saved_errno = errno;
    remove_unfinished_archives();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    errno = saved_errno;
    // Blocked while this handler runs; delivered, with the default action,
    // as soon as it returns.
    raise(signal_number);
}

// Blocks the cleanup signals for the scope, so that a file is never created
// without being listed in the table.
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (const int s : kCleanupSignals) sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &saved_);
    }
    ~CleanupSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
    CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

// Six letters or digits, different for every attempt, process and moment.
void fill_suffix(char* x, uint64_t seed) {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int k = 0; k < 6; ++k) {
        seed ^= seed >> 33;
        seed *= 0xff51afd7ed558ccdu;
        seed ^= seed >> 29;
        x[k] = kChars[seed % 62];
    }
}

// Exclusive creation of "<name>.XXXXXX" with the mode a plain fopen gives a
// new file (0666 less the umask); returns the descriptor, or -1 with errno.
int create_beside(const char* name, std::string& temporary_name) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t seed = static_cast<uint64_t>(now.tv_nsec) * 0x9e3779b97f4a7c15u ^ static_cast<uint64_t>(now.tv_sec) ^
                    (static_cast<uint64_t>(getpid()) << 32) ^ reinterpret_cast<uintptr_t>(&temporary_name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_name = name;
        temporary_name += ".XXXXXX";
        seed += 0x9e3779b97f4a7c15u;
        fill_suffix(temporary_name.data() + temporary_name.size() - 6, seed);
        const int fd = open(temporary_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

ArchiveOutput::ArchiveOutput(const char* archive_name) : archive_name_(archive_name) {
    int error = 0;
    // A directory in the archive's place would only refuse the rename at
    // the end, after all the work.
    struct stat existing;
    if (stat(archive_name, &existing) == 0 && S_ISDIR(existing.st_mode)) error = EISDIR;
    if (error == 0) {
        const CleanupSignalsBlocked blocked;
        const int fd = create_beside(archive_name, temporary_name_);
        if (fd < 0) {
            error = errno;
        } else {
            file_ = fdopen(fd, "w+b");
            if (!file_) {
                error = errno;
                close(fd);
                unlink(temporary_name_.c_str());
            } else {
                cleanup_slot_ = register_for_cleanup(temporary_name_);
            }
        }
    }
    if (error != 0) raise_system_error(printable_name(archive_name_).c_str(), error);
}

ArchiveOutput::~ArchiveOutput() { discard(); }

void ArchiveOutput::discard() {
    if (file_) std::fclose(std::exchange(file_, nullptr));
    if (!temporary_name_.empty()) {
        unlink(temporary_name_.c_str());
        release_cleanup_slot(std::exchange(cleanup_slot_, -1));
        temporary_name_.clear();
    }
}

void ArchiveOutput::commit() {
    // A full disk must not pass for a complete archive. (Flushing first
    // retries what is still buffered, which brings back the system's reason
    // for a failed write.)
    int error = std::fflush(file_) != 0 ? errno : 0;
    if (error == 0 && std::ferror(file_)) error = EIO;
    // A file system that cannot sync (EINVAL) has nothing to sync.
    if (error == 0 && fsync(fileno(file_)) != 0 && errno != EINVAL) error = errno;
    if (std::fclose(std::exchange(file_, nullptr)) != 0 && error == 0) error = errno;
    if (error == 0) {
        // A signal now must not remove a name that no longer is the temporary file.
        const CleanupSignalsBlocked blocked;
        if (std::rename(temporary_name_.c_str(), archive_name_.c_str()) == 0) {
            release_cleanup_slot(std::exchange(cleanup_slot_, -1));
            temporary_name_.clear();
            return;
        }
        error = errno;
    }
    discard();
    raise_system_error(printable_name(archive_name_).c_str(), error);
}

void remove_unfinished_archives() {
    for (CleanupSlot& slot : cleanup_table) {
        int expected = ACTIVE;
        if (!slot.state.compare_exchange_strong(expected, CLAIMED, std::memory_order_acquire)) continue;
        unlink(slot.path);
        slot.state.store(REMOVED, std::memory_order_release);
    }
}

void install_archive_cleanup_handlers() {
    for (const int s : kCleanupSignals) {
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_and_reraise;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

}  // namespace vorlix
