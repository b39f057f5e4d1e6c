// SPDX-License-Identifier: MIT
// The vorlix command: a thin entry over the command line (src/cli/), a
// client of the library.
#include "cli/command_line.hpp"

int main(int argc, char** argv) { return vorlix::run_command_line(argc, argv); }
