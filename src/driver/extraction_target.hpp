// SPDX-License-Identifier: MIT
// Where an extract run puts its files: every stored name is prefixed with
// the target. A target given on the command line is used as it is (with "/"
// added); otherwise it is the archive's own directory: everything before the
// archive name's last "/" or "\", a drive such as "C:" (used with no "/"),
// or "." when the name has no directory part. The prefix is thus empty
// (names used as stored), a drive, or a directory followed by "/".
#pragma once

#include "core/text_buffer.hpp"

namespace vorlix {

// `given` is the second argument of an extract run, or null.
void extraction_prefix(TextBuffer& prefix, const char* archive_name, const char* given);

}  // namespace vorlix
