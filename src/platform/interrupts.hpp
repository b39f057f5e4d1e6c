// SPDX-License-Identifier: MIT
// The console's interrupts on Windows: Ctrl+C, Ctrl+Break, closing the
// window, logging off and shutting down reach the process as console
// control events on a thread of their own, not as POSIX signals (POSIX
// systems handle theirs in driver/temporary_files).
#pragma once

namespace vorlix::platform {

// `cleanup` runs on every such event, then the system's default handling
// ends the process (as the interrupt would have without it). It must be
// safe to run on another thread while the run goes on.
void on_console_interrupt(void (*cleanup)());

}  // namespace vorlix::platform
