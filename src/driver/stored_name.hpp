// SPDX-License-Identifier: MIT
// The stored-name rule, the one place both directions take it from: which
// names extraction refuses to create below its target, and what compression
// stores for a path so that it never writes a name extraction would refuse
// or read differently. A stored name comes from a hostile archive as often as
// from the user's own tree; nothing here touches the file system.
//
// Extraction takes "/" and "\" alike for separators and refuses a name that
// is empty, starts with a separator or a drive (a letter and ":"), or has a
// ".." component. Compression removes leading "/" characters and leading
// ".." components (and says so, once per argument); a name that is then
// empty, holds "\" (which extraction would split), begins with a drive or
// still holds a ".." component is refused.
//
// On Windows both directions also refuse a name that Windows would read as
// something else than the file it names (windows_name_problem): names that
// differ only in case are one file there, which extraction meets as a
// second file of the same name.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorlix {

// "/" or "\": extraction splits a stored name at either.
inline bool is_separator(char c) { return c == '/' || c == '\\'; }

// A letter and ":" at the start: a drive on the systems that have them.
bool begins_with_drive(std::string_view name);

// Whether one of the name's components (between separators) is "..".
bool has_parent_component(std::string_view name);

// What extraction refuses: empty, absolute, drive-relative, or holding a
// ".." component.
bool is_unsafe_name(const char* stored_name);

// Why Windows would read a component of `name` otherwise, or null: a ":"
// (a drive or an alternate data stream), a device name (CON, PRN, AUX, NUL,
// COM1-9, LPT1-9, also with the superscript digits 1-3, with or without an
// extension, in any case), a trailing dot or space (dropped by Windows), one
// of < > " | ? * or a byte 1-31, or what may be a short 8.3 alias of another
// file (a "~" and a digit in a base of at most 8 characters, as GIT~1).
// Every build has it; Windows builds apply it.
const char* windows_name_problem(std::string_view name);

// What compression makes of a name: `removed` counts the leading characters
// dropped; `refusal` is the reason the rest cannot be stored, or null.
struct StoredNameVerdict {
    size_t removed;
    const char* refusal;
};
StoredNameVerdict judge_stored_name(const char* name);

}  // namespace vorlix
