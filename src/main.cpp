// SPDX-License-Identifier: MIT
// The vorlix command: a thin entry over the library's driver.
#include "driver/command_line.hpp"

int main(int argc, char** argv) { return vorlix::run_command_line(argc, argv); }
