// An extract run: read and check the archive header (it fixes the level),
// size the history, build the coder on the stream, and extract or compare
// every file in header order under the target prefix, always decoding each
// file's listed number of bytes so that the stream stays in step.
#pragma once

#include "core/run_context.hpp"
#include "driver/console.hpp"

namespace vorlix {

// `target` is the second argument, or null for the archive's own directory.
// Returns the exit status of a run that finished (0, or 1 when some file was
// not extracted or differs); failures end it through raise_fatal.
int run_extraction(RunContext& run, const Console& console, const char* archive_name, const char* target);

}  // namespace vorlix
