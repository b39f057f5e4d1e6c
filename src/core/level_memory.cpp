// SPDX-License-Identifier: MIT
#include "core/level_memory.hpp"

namespace vorlix {

void check_memory_limit(uint64_t limit, int level, const char* subject, const char* shown) {
    // The range test comes before the table lookup, so a level outside 0 to 9 returns unchecked. A
    // figure equal to the limit passes: 300000000 admits level 5 (295174144) and refuses level 6
    // (565706752).
    if (limit == 0 || level < 0 || level > 9 || kLevelMemory[static_cast<size_t>(level)] <= limit) return;
    raise_fatal_formatted(Result::MEMORY_LIMIT, subject, MessageStream::ERR,
                          "%s%slevel %d needs %llu bytes of memory, more than the limit of %llu\n", shown,
                          *shown ? ": " : "", level,
                          static_cast<unsigned long long>(kLevelMemory[static_cast<size_t>(level)]),
                          static_cast<unsigned long long>(limit));
}

}  // namespace vorlix
