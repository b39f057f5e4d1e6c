// SPDX-License-Identifier: MIT
// The command's interrupt handlers (POSIX: sigaction; Windows: the console's
// control events through platform/interrupts), each emptying the library's
// table of unfinished temporary files before the process ends.
#include "cli/interrupt_cleanup.hpp"

#include <signal.h>

#include <cerrno>

#include "driver/temporary_files.hpp"
#include "platform/interrupts.hpp"

namespace vorlix {

#if !defined(_WIN32)
namespace {

void remove_and_reraise(int signal_number) {
    const int saved_errno = errno;
    remove_unfinished_files();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    errno = saved_errno;
    // Blocked while this handler runs; delivered, with the default action,
    // as soon as it returns. (A fault such as SIGSEGV recurs at once when the
    // handler returns to the faulting instruction, and ends the process with
    // the default action just the same.)
    raise(signal_number);
}

}  // namespace

void install_interrupt_cleanup() {
    sigset_t set;
    cleanup_signal_set(set);
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&set, s) != 1) continue;
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) != 0) continue;
        // Ignored stays ignored; someone else's handler stays in place.
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = remove_and_reraise;
        // Every cleanup signal is held while the handler runs, as the
        // library holds them while it lists or unlists a file.
        action.sa_mask = set;
        sigaction(s, &action, nullptr);
    }
}

#else
void install_interrupt_cleanup() { platform::on_console_interrupt(&remove_unfinished_files); }
#endif

}  // namespace vorlix
