// SPDX-License-Identifier: MIT
// The target prefix of an extract run, from a given target or the archive's
// own directory.
#include "driver/extraction_target.hpp"

#include <cstring>

#include "driver/stored_name.hpp"

namespace vorlix {

void extraction_prefix(TextBuffer& prefix, const char* archive_name, const char* given) {
    if (given) {
        prefix.assign(given);
    } else {
        prefix.assign(archive_name);
        char* t = prefix.data();
        bool cut = false;
        for (long i = static_cast<long>(std::strlen(t)) - 1; i >= 0 && !cut; --i) {
            if (is_separator(t[i])) {
                t[i] = 0;
                cut = true;
            } else if (i == 1 && t[i] == ':') {
                t[2] = 0;
                cut = true;
            }
        }
        if (cut)
            prefix.assign(prefix.text());
        else
            prefix.assign(".");
    }
    const char* t = prefix.text();
    const size_t length = std::strlen(t);
    if (length > 0 && !(length == 2 && t[1] == ':')) prefix.append("/");
}

}  // namespace vorlix
