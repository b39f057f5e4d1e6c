// The command line and run modes: option parsing, the compress and extract
// runs, the one place where a FatalError is caught, and the exit status.
#pragma once

namespace vorlix {

// Runs the program on the argument vector (program name first) and returns
// the exit status: 0 all done, 1 some file not archived/extracted or differing,
// 2 the run ended through the fatal-error path.
int run_command_line(int argc, char** argv);

}  // namespace vorlix
