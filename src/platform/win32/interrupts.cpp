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
    return FALSE;  // the default handling follows: the process ends
}

}  // namespace

void on_console_interrupt(void (*cleanup)()) {
    console_cleanup.store(cleanup);
    SetConsoleCtrlHandler(&on_event, TRUE);
}

}  // namespace vorlix::platform
