// SPDX-License-Identifier: MIT
// The model table sizes of the fuzz inputs. The targets run their models with
// every table 2^kScaledTableShift times smaller (the level-sized ones, the
// history, the masked counter tables, the estimators' rows and the mixers'
// weight sets), down to the floor the run state keeps (RunContext::
// table_shift), so that an input costs the start-up of about a megabyte
// instead of the level's full tables.
//
// A process started with VORLIX_FUZZ_TABLES=full in its environment runs
// every input with the full-size tables instead, so that index arithmetic
// over the large masks stays under test: a campaign gives a share of its
// processes that setting (one input at full size costs as much as hundreds
// scaled, so mixing the two in one process would set the pace of all). An
// input found by such a process replays only with the same setting.
#pragma once

#include <cstdlib>
#include <cstring>

namespace vorlix::fuzz {

constexpr int kScaledTableShift = 10;

// The shift of every input of this process, read once from the environment.
inline int table_shift() {
    static const int shift = [] {
        const char* tables = std::getenv("VORLIX_FUZZ_TABLES");
        return tables && std::strcmp(tables, "full") == 0 ? 0 : kScaledTableShift;
    }();
    return shift;
}

}  // namespace vorlix::fuzz
