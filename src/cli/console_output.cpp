// SPDX-License-Identifier: MIT
// The console's bytes on a POSIX system: written to the stream as they are
// (a terminal shows UTF-8 names as it shows any UTF-8 text).
#include "cli/console_output.hpp"

namespace vorlix {

MessageOutput::Backend console_backend(ConsoleStream& stream) { return stdio_backend(stream.stream); }

}  // namespace vorlix
