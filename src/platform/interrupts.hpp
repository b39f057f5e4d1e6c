// SPDX-License-Identifier: MIT
// The console's interrupts on Windows: Ctrl+C, Ctrl+Break, closing the
// window, logging off and shutting down reach the process as console
// control events on a thread of their own, not as POSIX signals. Only the
// program installs this (cli/interrupt_cleanup, which handles the POSIX
// signals too): a library leaves its caller's console events alone.
#pragma once

namespace vorlix::platform {

// `cleanup` runs on every such event, then the process ends with the status
// the system's default handling gives an interrupted program
// (STATUS_CONTROL_C_EXIT). It must be safe to run on another thread while
// the run goes on.
void on_console_interrupt(void (*cleanup)());

}  // namespace vorlix::platform
