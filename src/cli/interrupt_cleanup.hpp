// SPDX-License-Identifier: MIT
// The command's interrupt handlers: a run ended by Ctrl+C, a signal or
// closing its console window still removes the temporary files it was
// writing (the unfinished archive, a half-extracted file). The handlers
// belong to the program, not to the library: a library must not take over
// the signals or console events of the process that calls it, so libvorlix
// only keeps the table of those files and the async-signal-safe call that
// empties it (driver/temporary_files.hpp), and this installs the handlers
// that make the call.
#pragma once

namespace vorlix {

// POSIX: every catchable signal whose default action ends the process
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
// SIGXCPU, SIGXFSZ, the real-time signals, the faults such as SIGSEGV, ...)
// gets a handler that first removes every temporary file still listed, then
// restores the signal's default action and raises it again, so the process
// ends as the signal would have ended it. A signal the process ignores (as
// under nohup) stays ignored, and one that already has a handler (a
// sanitizer's) keeps it. Windows: the console's control events (Ctrl+C,
// Ctrl+Break, closing the window, logging off, shutting down) remove the
// files, then the system's default handling ends the process.
void install_interrupt_cleanup();

}  // namespace vorlix
