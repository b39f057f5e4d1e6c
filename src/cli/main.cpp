// SPDX-License-Identifier: MIT
// The vorlix command: a thin entry over the command line (src/cli/), a
// client of the library; arguments in UTF-8 on every system (see
// platform/program_start).
#include "cli/command_line.hpp"
#include "platform/program_start.hpp"

int main(int argc, char** argv) {
    vorlix::platform::ProgramStart start(argc, argv);
    return vorlix::run_command_line(start.argc(), start.argv());
}
