// SPDX-License-Identifier: MIT
// Console control events through SetConsoleCtrlHandler. The handler keeps
// the one cleanup function it is given: the handler routine has no argument
// of its own to carry it, and the events belong to the process.
#include "platform/interrupts.hpp"

#include <windows.h>

#include <atomic>

namespace vorlix::platform {

namespace {

std::atomic<void (*)()> console_cleanup{nullptr};

BOOL WINAPI on_event(DWORD) {
    if (void (*cleanup)() = console_cleanup.load()) cleanup();
    // The process ends here, as the system's default handling would end it,
    // and with the status that handling gives (STATUS_CONTROL_C_EXIT): left
    // to the default handling, wine ends it with status 0, which a script
    // would take for a finished run. Terminating (rather than ExitProcess)
    // runs no library's exit code on this thread while the run's own
    // threads may hold its locks; the files the run was writing are gone.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

void on_console_interrupt(void (*cleanup)()) {
    console_cleanup.store(cleanup);
    SetConsoleCtrlHandler(&on_event, TRUE);
}

}  // namespace vorlix::platform
