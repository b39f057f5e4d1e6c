// SPDX-License-Identifier: MIT
// An extract run: read and check the archive header (it fixes the level),
// size the history, build the coder on the stream, and extract or compare
// every file in header order under the target prefix, always decoding each
// file's listed number of bytes so that the stream stays in step. A listing
// reads and checks the header the same way and decodes nothing; a test
// decodes everything and writes nothing.
//
// An archive with a trailer is checked against it: the trailer says where
// the coded data ends, the checksum of header and data, and each file's;
// it gives created files their times and permission bits, and names the
// empty directories to make. Read as bare (`bare`), any trailer is left
// unread, as a reader of the bare format leaves it.
#pragma once

#include "core/byte_stream.hpp"
#include "core/run_context.hpp"
#include "driver/console.hpp"
#include "driver/memory_files.hpp"

namespace vorlix {

// `target` is the second argument, or null for the archive's own directory.
// Returns the exit status of a run that finished (0; 1 when some file was
// not extracted or differs; 2 when a file or the data is damaged); other
// failures end it through raise_fatal.
int run_extraction(RunContext& run, const Console& console, const char* archive_name, const char* target,
                   bool bare = false);

// Thrown by an extraction of one named file that the header does not hold.
struct FileNotFound {};

// The same run on an archive read from `archive` (one that cannot seek is
// read as bare whatever `bare` says: its trailer cannot be looked at first),
// into `outputs`; the memory report is not printed. With `only`, just the
// first file stored under that name (FileNotFound when there is none): the
// files before it are decoded and passed over, and decoding stops after it.
int run_extraction(RunContext& run, const Console& console, ByteSource& archive, MemoryOutputs& outputs,
                   bool bare = false, const char* only = nullptr);

// Test mode: decodes every file and checks every checksum and the end of the
// data, writing nothing. Returns 0 when all of it holds, 2 when a file or the
// data is damaged, 1 when the archive has a trailer this reader cannot check.
int run_test(RunContext& run, const Console& console, const char* archive_name, bool bare = false);
int run_test(RunContext& run, const Console& console, ByteSource& archive, bool bare = false);
int run_test(RunContext& run, const Console& console, OpenFile archive, bool bare = false);

// Prints the archive's level, one line per file (size, and the permission
// bits and time the trailer keeps, and the stored name, its control bytes
// escaped), the empty directories, the totals, and whether the archive
// carries checksums. A header or trailer that is not valid ends the run as
// it ends an extraction. Returns the exit status: 0.
int run_listing(RunContext& run, const Console& console, const char* archive_name);
// The same from a source; without seeking, the trailer is not read.
int run_listing(RunContext& run, const Console& console, ByteSource& archive, const char* archive_name);

}  // namespace vorlix
