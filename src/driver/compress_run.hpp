// SPDX-License-Identifier: MIT
// A compress run: collect the inputs, create the archive and write its
// header, size the history, then code every file in header order through the
// run's one coder and block decoder, flush once, and print the totals and
// the memory report.
#pragma once

#include <cstdio>

#include "core/byte_stream.hpp"
#include "core/run_context.hpp"
#include "driver/console.hpp"
#include "driver/memory_files.hpp"

namespace vorlix {

// Archives the files and directories `inputs` (walked by the input rules)
// into the file `archive_name`. An input that contributes nothing is
// reported as not found, except the first when `first_names_archive` is set
// and others follow (the command line's first argument also gives the
// archive its name). run.state.compression_level is already set. Returns the
// exit status of a run that finished (0, or 1 when some file was left out or
// changed); failures end it through raise_fatal. Unless `bare` is set, the
// archive ends with a trailer (checksums, times, permission bits, empty
// directories) after its coded data.
int run_compression(RunContext& run, const Console& console, const char* archive_name, const char* const* inputs,
                    int input_count, bool first_names_archive, bool bare = false);

// The same run on inputs held by the caller (buffers, or entries read
// through callbacks), its archive's bytes handed to `archive` in blocks; the
// totals and the memory report are not printed. An input whose name the
// rules of stored names refuse, or which is too large, ends the run through
// raise_fatal ("name: reason"); so does a write that fails ("(memory):
// reason"). The record, if any, is finished with the archive's size.
void run_compression(RunContext& run, const Console& console, const MemoryInputs& inputs, const SinkBackend& archive,
                     bool bare = false);

}  // namespace vorlix
