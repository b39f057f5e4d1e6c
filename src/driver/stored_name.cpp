// SPDX-License-Identifier: MIT
// The stored-name rule (see stored_name.hpp).
#include "driver/stored_name.hpp"

#include <cstring>

namespace vorlix {

namespace {

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool begins_with_drive(std::string_view name) { return name.size() >= 2 && is_drive_letter(name[0]) && name[1] == ':'; }

bool has_parent_component(std::string_view name) {
    size_t start = 0;
    for (size_t k = 0; k <= name.size(); ++k) {
        if (k < name.size() && !is_separator(name[k])) continue;
        if (k - start == 2 && name[start] == '.' && name[start + 1] == '.') return true;
        start = k + 1;
    }
    return false;
}

bool is_unsafe_name(const char* name) {
    return name[0] == 0 || is_separator(name[0]) || begins_with_drive(name) || has_parent_component(name);
}

StoredNameVerdict judge_stored_name(const char* name) {
    StoredNameVerdict verdict{0, nullptr};
    for (;;) {
        const char* t = name + verdict.removed;
        if (t[0] == '/')
            verdict.removed += 1;
        else if (t[0] == '.' && t[1] == '.' && (t[2] == '/' || t[2] == 0))
            verdict.removed += t[2] == '/' ? 3 : 2;
        else
            break;
    }
    const char* rest = name + verdict.removed;
    // With no "\" left, the components are those between "/" alone, as
    // compression reads them.
    if (rest[0] == 0)
        verdict.refusal = "stored name would be empty";
    else if (std::strchr(rest, '\\'))
        verdict.refusal = "name holds \\, which extraction takes for a separator";
    else if (begins_with_drive(rest))
        verdict.refusal = "stored name would begin with a drive such as C:";
    else if (has_parent_component(rest))
        verdict.refusal = "stored name holds a .. component";
    return verdict;
}

}  // namespace vorlix
