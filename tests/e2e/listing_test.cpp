// SPDX-License-Identifier: MIT
// End-to-end: vorlix -l lists an archive from its header alone: the level,
// one line per file (size and stored name, control bytes escaped) and the
// totals. It decodes nothing, so an archive whose data is damaged still
// lists; a header that is not valid is refused as extraction refuses it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/vorlix_runner.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;

TEST(Listing, ShowsLevelFilesAndTotalsWithoutDecoding) {
#if defined(_WIN32)
    GTEST_SKIP() << "its inputs have names with control bytes, which Windows builds refuse";
#endif
    TempDir dir;
    const RunResult made = archive_sources(dir, 3, {{"alpha", letters(20000, 1)}, {"empty", ""}, {"b\x01", "xy"}});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    std::string archive = read_file(dir / "x.vorlix");
    const std::string size = std::to_string(archive.size());
    const std::string expected =
        "Archive x.vorlix, level -3, 3 file(s):\n"
        "       20000 alpha\n"
        "           0 empty\n"
        "           2 b\\x01\n"
        "20002 bytes in 3 file(s), archive " + size + " bytes\n"
        "No checksums (a bare archive)\n";
    const RunResult listed = run_vorlix(dir.path(), {"-l", "x.vorlix"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, expected);
    EXPECT_EQ(listed.err, "");

    // Coded data turned to garbage: extraction notices, the listing does not.
    for (size_t k = archive.find('\x1a') + 1; k < archive.size(); ++k) archive[k] = static_cast<char>(k * 37);
    write_file(dir / "x.vorlix", archive);
    const RunResult damaged = run_vorlix(dir.path(), {"-l", "x.vorlix"});
    EXPECT_EQ(damaged.status, 0);
    EXPECT_EQ(damaged.out, expected);
    EXPECT_NE(run_vorlix(dir.path(), {"-d", "x.vorlix", "out"}).status, 0);
    EXPECT_FALSE(fs::exists(dir / "out" / "alpha") && read_file(dir / "out" / "alpha") == letters(20000, 1));
}

// Each header fault gives the listing the error text, stream and status of
// extraction (which prints its "Extracting" line first where it gets that far).
TEST(Listing, InvalidHeadersFailAsExtractionFails) {
    struct Case {
        const char* what;
        std::string bytes;  // the archive's contents; "(none)": there is no archive
    };
    const std::vector<Case> cases = {
        {"not an archive", "plain text\n"},
        {"empty file", ""},
        {"no terminator", "vorlix -2\r\n5\ta\r\n"},
        {"size out of range", "vorlix -2\r\n99999999999\ta\r\n\x1a"},
        {"LF-only line ends", "vorlix -0\n12\ta\n\x1a"},
        {"missing", "(none)"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.bytes != "(none)") write_file(dir / "x.vorlix", c.bytes);
        const RunResult listed = run_vorlix(dir.path(), {"-l", "x.vorlix"});
        const RunResult extracted = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
        EXPECT_EQ(listed.status, 2) << c.what;
        EXPECT_EQ(listed.status, extracted.status) << c.what;
        EXPECT_EQ(listed.err, extracted.err) << c.what;
        const size_t extracting = extracted.out.rfind("Extracting ", 0) == 0 ? extracted.out.find('\n') + 1 : 0;
        EXPECT_EQ(listed.out, extracted.out.substr(extracting)) << c.what;
        EXPECT_FALSE(listed.out.empty() && listed.err.empty()) << c.what;
    }
}

TEST(Listing, WithoutAnArchiveShowsTheUsage) {
    TempDir dir;
    const RunResult r = run_vorlix(dir.path(), {"-l"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("vorlix -l archive.vorlix"), std::string::npos);
    EXPECT_EQ(r.out.find("Close this window"), std::string::npos);
}

}  // namespace
}  // namespace vorlix::testing
