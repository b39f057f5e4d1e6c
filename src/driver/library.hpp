// SPDX-License-Identifier: MIT
// The runs behind the library's public calls (include/vorlix/vorlix.hpp),
// with what only the command line asks for: a first input that also names
// the archive, the progress display of a terminal, and failures as the
// driver's FatalError, which keeps the exact text the command line prints
// and the stream it prints it on (the public calls turn it into
// vorlix::Error). Each builds its own RunContext, passes every message to
// the caller's sink and keeps the run's record.
//
// This is the internal interface the command line (src/cli/) is built on,
// together with core/fatal_error.hpp (the FatalError it catches),
// core/level_memory.hpp (the usage text's figures), driver/run_status.hpp
// and driver/temporary_files.hpp (remove_unfinished_files). It is not
// installed and not exported from libvorlix.so: the command links the
// static library.
#pragma once

#include <string>
#include <vector>

#include "driver/console.hpp"
#include "vorlix/vorlix.hpp"

namespace vorlix::library {

// compress_files; with `first_names_archive`, the first input is not
// reported as not found when others follow.
// `display` (may be null) shows the progress, in step with the messages.
RunResult compress(const std::string& archive_path, const std::vector<std::string>& inputs, const Options& options,
                   bool first_names_archive, const ProgressDisplay* display = nullptr);

// extract_archive; a null target means the archive's own directory.
RunResult extract(const std::string& archive_path, const char* target, const Options& options,
                  const ProgressDisplay* display = nullptr);

// The archive's header as a listing (Options::level is not used).
RunResult list(const std::string& archive_path, const Options& options);

// test_archive.
RunResult test(const std::string& archive_path, const Options& options, const ProgressDisplay* display = nullptr);

}  // namespace vorlix::library
