// SPDX-License-Identifier: MIT
// The signal cleanup table of temporary files (POSIX: pthread_sigmask,
// unlinkat), the call that empties it, and the random part of their names.
// The handlers that make the call are the program's (cli/interrupt_cleanup).
#include "driver/temporary_files.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace vorlix {

namespace {

// The temporary files being written, for the signal handler. This table is
// the one process-wide object of the library, and deliberately so: a signal
// is delivered to the process, not to a run, so the handler can only reach
// the files of every run in progress through a table that belongs to none of
// them. It is lock-free (each slot's state is one atomic) and of fixed size,
// so the handler reads it without locks or allocation.
constexpr int kCleanupSlots = 16;
constexpr size_t kCleanupPathBytes = 4096;

enum SlotState : int {
    FREE,      // unused
    FILLING,   // taken by a run that is copying its path in
    ACTIVE,    // holds the name of a temporary file being written
    CLAIMED,   // a handler is removing the file
    REMOVED,   // a handler removed it; the owner frees the slot
};

struct CleanupSlot {
    std::atomic<int> state{FREE};
    int directory = AT_FDCWD;
    char path[kCleanupPathBytes];
};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free slot states");

CleanupSlot cleanup_table[kCleanupSlots];

// The name counter mixed into every suffix: two names made in the same
// nanosecond by two threads still differ.
std::atomic<uint64_t> suffix_counter{0};

#if !defined(_WIN32)
// Every catchable signal whose default action ends the process. The
// real-time signals are added by range where the set is built.
constexpr int kFixedCleanupSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
#endif

}  // namespace

#if !defined(_WIN32)
void cleanup_signal_set(sigset_t& set) {
    sigemptyset(&set);
    for (const int s : kFixedCleanupSignals) sigaddset(&set, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
}
#endif

void fill_random_suffix(char* x) {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t seed = static_cast<uint64_t>(now.tv_nsec) * 0x9e3779b97f4a7c15u ^ static_cast<uint64_t>(now.tv_sec) ^
                    (static_cast<uint64_t>(getpid()) << 32) ^
                    (suffix_counter.fetch_add(1, std::memory_order_relaxed) * 0xbf58476d1ce4e5b9u);
    for (int k = 0; k < 6; ++k) {
        seed ^= seed >> 33;
        seed *= 0xff51afd7ed558ccdu;
        seed ^= seed >> 29;
        x[k] = kChars[seed % 62];
    }
}

void CleanupListing::list(int directory, const std::string& name) {
    unlist();
    if (name.size() >= kCleanupPathBytes) return;
    for (int k = 0; k < kCleanupSlots; ++k) {
        CleanupSlot& slot = cleanup_table[k];
        int expected = FREE;
        if (!slot.state.compare_exchange_strong(expected, FILLING, std::memory_order_acquire)) continue;
        slot.directory = directory;
        std::memcpy(slot.path, name.c_str(), name.size() + 1);
        slot.state.store(ACTIVE, std::memory_order_release);
        slot_ = k;
        return;
    }
}

void CleanupListing::unlist() {
    if (slot_ < 0) return;
    std::atomic<int>& state = cleanup_table[slot_].state;
    slot_ = -1;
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

#if !defined(_WIN32)
CleanupSignalsBlocked::CleanupSignalsBlocked() {
    sigset_t set;
    cleanup_signal_set(set);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

CleanupSignalsBlocked::~CleanupSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

#else
// The console's interrupt events are handled on a thread of their own, which
// meets the slots' states as any other thread does: nothing to block.
CleanupSignalsBlocked::CleanupSignalsBlocked() : saved_() {}

CleanupSignalsBlocked::~CleanupSignalsBlocked() = default;
#endif

void remove_unfinished_files() {
    for (CleanupSlot& slot : cleanup_table) {
        int expected = ACTIVE;
        if (!slot.state.compare_exchange_strong(expected, CLAIMED, std::memory_order_acquire)) continue;
        unlinkat(slot.directory, slot.path, 0);
        slot.state.store(REMOVED, std::memory_order_release);
    }
}

#if !defined(_WIN32)
bool is_cleanup_signal(int signal_number) {
    sigset_t set;
    cleanup_signal_set(set);
    return sigismember(&set, signal_number) == 1;
}

#else
bool is_cleanup_signal(int signal_number) { return signal_number == SIGINT || signal_number == SIGTERM; }
#endif

}  // namespace vorlix
