/*
 * Defines run_command_line(), which ignores its arguments and returns 0.
 */
#include "driver/command_line.hpp"

namespace vorlix {

int run_command_line(int, char**) { return 0; }

}  // namespace vorlix
