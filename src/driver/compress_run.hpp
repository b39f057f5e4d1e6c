// A compress run: collect the inputs, create the archive and write its
// header, size the history, then code every file in header order through the
// run's one coder and block decoder, flush once, and print the totals and
// the memory report.
#pragma once

#include "core/run_context.hpp"
#include "driver/console.hpp"

namespace vorlix {

// `names` are the arguments after the option: the first gives the archive
// its name (with ".vorlix" added) and, like every other, names an input.
// run.state.compression_level is already set. Returns the exit status of a
// run that finished (0, or 1 when some file was left out); failures end it
// through raise_fatal.
int run_compression(RunContext& run, const Console& console, char** names, int name_count);

}  // namespace vorlix
