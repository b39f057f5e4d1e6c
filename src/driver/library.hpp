// SPDX-License-Identifier: MIT
// The runs behind the library's public calls (include/vorlix/vorlix.hpp),
// with the two things only the command line asks for: a first input that
// also names the archive, and a listing. Each builds its own RunContext,
// passes every message to the caller's sink and keeps the run's record. A
// failure leaves as the driver's FatalError, whose text the command line
// prints; the public calls turn it into vorlix::Error.
#pragma once

#include <string>
#include <vector>

#include "vorlix/vorlix.hpp"

namespace vorlix::library {

// compress_files; with `first_names_archive`, the first input is not
// reported as not found when others follow.
// `terminal`: the caller's sink shows on a terminal, so the progress
// figures are printed into the messages (see console.hpp).
RunResult compress(const std::string& archive_path, const std::vector<std::string>& inputs, const Options& options,
                   bool first_names_archive, bool terminal = false);

// extract_archive; a null target means the archive's own directory.
RunResult extract(const std::string& archive_path, const char* target, const Options& options,
                  bool terminal = false);

// The archive's header as a listing (Options::level is not used).
RunResult list(const std::string& archive_path, const Options& options);

// test_archive.
RunResult test(const std::string& archive_path, const Options& options, bool terminal = false);

}  // namespace vorlix::library
