// SPDX-License-Identifier: MIT
// An extract run: read and check the archive header (it fixes the level),
// size the history, build the coder on the stream, and extract or compare
// every file in header order under the target prefix, always decoding each
// file's listed number of bytes so that the stream stays in step. A listing
// reads and checks the header the same way and decodes nothing.
#pragma once

#include "core/run_context.hpp"
#include "driver/console.hpp"
#include "driver/memory_files.hpp"

namespace vorlix {

// `target` is the second argument, or null for the archive's own directory.
// Returns the exit status of a run that finished (0, or 1 when some file was
// not extracted or differs); failures end it through raise_fatal.
int run_extraction(RunContext& run, const Console& console, const char* archive_name, const char* target);

// The same run on an archive held in `archive` (a read stream, closed here),
// into buffers in memory; the memory report is not printed.
int run_extraction(RunContext& run, const Console& console, OpenFile archive, MemoryOutputs& outputs);

// Prints the archive's level, one line per file (size and stored name, its
// control bytes escaped) and the totals. A header that is not valid ends the
// run as it ends an extraction. Returns the exit status: 0.
int run_listing(RunContext& run, const Console& console, const char* archive_name);

}  // namespace vorlix
