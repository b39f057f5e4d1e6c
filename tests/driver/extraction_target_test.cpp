// SPDX-License-Identifier: MIT
// Where an extract run puts its files: the prefix taken from the archive's
// name or from a given target.
#include "driver/extraction_target.hpp"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(ExtractionTarget, PrefixFromTheArchiveNameOrTheGivenTarget) {
    struct Case {
        const char* archive;
        const char* given;
        const char* prefix;
    };
    const Case cases[] = {
        {"d/e/x.vorlix", nullptr, "d/e/"},
        {"d\\e\\x.vorlix", nullptr, "d\\e/"},  // the last separator of either kind
        {"x.vorlix", nullptr, "./"},
        {"C:x.vorlix", nullptr, "C:"},          // a drive: names follow directly
        {"C:dir/x.vorlix", nullptr, "C:dir/"},
        {"/x.vorlix", nullptr, ""},             // names used as stored
        {"d/x.vorlix", "out", "out/"},
        {"d/x.vorlix", "out/", "out//"},        // a given target is not trimmed
        {"d/x.vorlix", "C:", "C:"},
        {"d/x.vorlix", "", ""},
    };
    for (const Case& c : cases) {
        MemoryLedger ledger;
        TextBuffer prefix(ledger);
        extraction_prefix(prefix, c.archive, c.given);
        EXPECT_STREQ(prefix.text(), c.prefix) << c.archive << " " << (c.given ? c.given : "(none)");
        EXPECT_EQ(prefix.size(), static_cast<int64_t>(std::strlen(c.prefix)) + 1);
    }
}

}  // namespace
}  // namespace vorlix
