// SPDX-License-Identifier: MIT
// Files a run writes under a temporary name before they take their real one:
// the archive of a compress run, and each file an extract run writes. A run
// that fails unwinds and removes its own; a run ended by a signal cannot
// unwind, so every temporary file being written is also listed in a small
// process-wide table that the program's signal handler empties before the
// signal ends the process.
//
// The names are short on purpose: a temporary name must fit NAME_MAX however
// long the real name is, so it never grows with the name it stands for
// beyond what the directory can hold.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorlix {

// Six letters or digits, different for every call, process and moment.
void fill_random_suffix(char* x);

// A listing of a temporary file in the signal cleanup table: the file
// `name` in the directory `directory` (a descriptor, or AT_FDCWD with a path
// relative to the current directory). Listing and unlisting must happen with
// the cleanup signals blocked (CleanupSignalsBlocked) together with the
// creation or renaming of the file, so that a signal never finds a file
// unlisted or a listed name that is no longer the temporary file. A run
// that finds no free slot, or a name longer than a slot holds, still works,
// only without the cleanup on a signal.
class CleanupListing {
public:
    CleanupListing() = default;
    ~CleanupListing() { unlist(); }
    CleanupListing(const CleanupListing&) = delete;
    CleanupListing& operator=(const CleanupListing&) = delete;

    void list(int directory, const std::string& name);
    void unlist();

private:
    int slot_ = -1;
};

// Blocks every cleanup signal for the scope.
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked();
    ~CleanupSignalsBlocked();
    CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
    CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

// Removes every temporary file still listed. Async-signal-safe, and safe on
// any thread while runs go on: the program's interrupt handlers
// (cli/interrupt_cleanup) call it before the process ends. The library
// installs no handler itself: it must not take over its caller's signals. A
// caller with handlers of its own can call this from them.
void remove_unfinished_files();

#if !defined(_WIN32)
// The signals held while a file is listed or unlisted, and so the ones whose
// handlers may empty the table: every catchable signal whose default action
// ends the process.
void cleanup_signal_set(sigset_t& set);
#endif

// True for a signal the cleanup handlers are installed for (tests).
bool is_cleanup_signal(int signal_number);

}  // namespace vorlix
