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

// What compression makes of a name: `removed` counts the leading characters
// dropped; `refusal` is the reason the rest cannot be stored, or null.
struct StoredNameVerdict {
    size_t removed;
    const char* refusal;
};
StoredNameVerdict judge_stored_name(const char* name);

}  // namespace vorlix
