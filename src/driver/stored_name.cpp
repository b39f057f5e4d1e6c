// SPDX-License-Identifier: MIT
// The stored-name rule (see stored_name.hpp).
#include "driver/stored_name.hpp"

#include <cstring>
#include <string_view>

namespace vorlix {

namespace {

// Decides which stored names are acceptable. judge_stored_name counts the leading bytes to strip
// from a name and gives a reason to refuse what remains, while is_unsafe_name answers yes or no
// for a name as it stands. Both use the drive and parent-component tests, and on Windows builds
// also windows_name_problem, which examines a name component by component. A reason is a string
// literal, and null means no problem was found.
bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (upper(a[k]) != upper(b[k])) return false;
    return true;
}

// A device name: the part before the first "." (trailing spaces dropped, as
// Windows drops them) is one of the reserved names.
bool is_device_name(std::string_view component) {
    // Without a dot, find gives npos and the whole component is the base. "nul .txt" is cut to
    // "nul " and then to "nul", which matches NUL.
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (same_letters(base, device)) return true;
    if (base.size() < 4) return false;
    const std::string_view stem = base.substr(0, 3);
    if (!same_letters(stem, "COM") && !same_letters(stem, "LPT")) return false;
    // The rest is compared whole, so COM1 matches but COM0 and COM10 do not.
    const std::string_view digit = base.substr(3);
    if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
    // The superscript digits 1, 2 and 3 in UTF-8.
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// A "~" followed by a digit in a base of at most 8 characters: the form of
// the short names Windows makes up (GIT~1 for .git, PROGRA~1), by which a
// stored name could reach another file.
bool may_be_short_alias(std::string_view component) {
    const std::string_view base = component.substr(0, component.find('.'));
    if (base.size() > 8) return false;
    for (size_t k = 0; k + 1 < base.size(); ++k)
        if (base[k] == '~' && base[k + 1] >= '0' && base[k + 1] <= '9') return true;
    return false;
}

const char* component_problem(std::string_view component) {
    // Doubled or trailing separators give empty components, and "." and ".." would otherwise fail
    // the final-dot test; has_parent_component is what catches "..".
    if (component.empty() || component == "." || component == "..") return nullptr;
    for (const char c : component) {
        if (c == ':') return "name holds :, a drive or a data stream on Windows";
        // strchr also finds the null that ends its set, so a zero byte has to be ruled out before
        // the call.
        if ((c != 0 && std::strchr("<>\"|?*", c)) || (c >= 1 && c <= 31)) return "name holds a character Windows does not allow";
    }
    if (component.back() == '.' || component.back() == ' ') return "name ends in a dot or space, which Windows drops";
    if (is_device_name(component)) return "name is a device on Windows";
    if (may_be_short_alias(component)) return "name may be the short name of another file on Windows";
    return nullptr;
}

}  // namespace

bool begins_with_drive(std::string_view name) { return name.size() >= 2 && is_drive_letter(name[0]) && name[1] == ':'; }

bool has_parent_component(std::string_view name) {
    size_t start = 0;
    // k goes one past the last character so that the end of the name closes the last component:
    // for "a/..", k = 4 and start = 2 give the length 2 tested below.
    for (size_t k = 0; k <= name.size(); ++k) {
        if (k < name.size() && !is_separator(name[k])) continue;
        if (k - start == 2 && name[start] == '.' && name[start + 1] == '.') return true;
        start = k + 1;
    }
    return false;
}

const char* windows_name_problem(std::string_view name) {
    size_t start = 0;
    for (size_t k = 0; k <= name.size(); ++k) {
        if (k < name.size() && !is_separator(name[k])) continue;
        if (const char* problem = component_problem(name.substr(start, k - start))) return problem;
        start = k + 1;
    }
    return nullptr;
}

bool is_unsafe_name(const char* name) {
#if defined(_WIN32)
    if (windows_name_problem(name)) return true;
#endif
    return name[0] == 0 || is_separator(name[0]) || begins_with_drive(name) || has_parent_component(name);
}

StoredNameVerdict judge_stored_name(const char* name) {
    StoredNameVerdict verdict{0, nullptr};
    // Each pass strips one "/" or one leading "..", so "/../../a" loses 1 + 3 + 3 = 7 bytes and
    // leaves "a". "..a" ends the loop, since its third character is neither "/" nor the end.
    for (;;) {
        const char* t = name + verdict.removed;
        if (t[0] == '/')
            verdict.removed += 1;
        else if (t[0] == '.' && t[1] == '.' && (t[2] == '/' || t[2] == 0))
            verdict.removed += t[2] == '/' ? 3 : 2;
        else
            break;
    }
    // The tests look at what is left because stripping can expose a new beginning: "/C:x" becomes
    // "C:x", which is refused as a drive.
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
#if defined(_WIN32)
    else if (const char* problem = windows_name_problem(rest))
        verdict.refusal = problem;
#endif
    return verdict;
}

}  // namespace vorlix
