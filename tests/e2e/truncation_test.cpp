// End-to-end: an archive cut short at any point is reported as truncated,
// naming the file whose data ends early; what was decoded before is kept and
// the run ends with status 2. A complete archive is never taken for a
// truncated one (a decoder at level > 0 legitimately reads 3 bytes past the
// end).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/vorlix_runner.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;

// Makes x.vorlix in dir from the sources, at the level given.
std::string make_archive(const TempDir& dir, int level, const std::vector<Source>& sources) {
    const RunResult r = archive_sources(dir, level, sources);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return read_file(dir / "x.vorlix");
}

struct Cut {
    const char* where;
    size_t length;        // bytes of the archive kept
    int truncated_file;   // index of the file reported, -1 for a complete archive
};

// Extracts the archive cut to each length into a fresh directory and checks
// the report, the status, the files before the cut and the cut file.
void check_cuts(const std::string& archive, const std::vector<Source>& sources, const std::vector<Cut>& cuts,
                size_t unsure_tail) {
    for (const Cut& cut : cuts) {
        TempDir dir;
        write_file(dir / "x.vorlix", archive.substr(0, cut.length));
        const RunResult r = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
        const std::string out = strip_progress(r.out);
        if (cut.truncated_file < 0) {
            EXPECT_EQ(r.status, 0) << cut.where << r.err;
            EXPECT_EQ(r.err, "") << cut.where;
            for (const Source& s : sources) EXPECT_TRUE(read_file(dir / "out" / s.name) == s.bytes) << cut.where;
            continue;
        }
        const Source& cut_file = sources[static_cast<size_t>(cut.truncated_file)];
        EXPECT_EQ(r.status, 2) << cut.where;
        EXPECT_EQ(r.err, "x.vorlix: archive is truncated at file out/" + cut_file.name + "\n") << cut.where;
        EXPECT_NE(out.find("Extracting out/" + cut_file.name + " " + std::to_string(cut_file.bytes.size()) +
                           " -> truncated   \n"),
                  std::string::npos)
            << cut.where << "\n" << out;
        EXPECT_EQ(out.find("Time "), std::string::npos) << cut.where;
        for (int k = 0; k < cut.truncated_file; ++k)
            EXPECT_TRUE(read_file(dir / "out" / sources[static_cast<size_t>(k)].name) == sources[static_cast<size_t>(k)].bytes)
                << cut.where << ": " << sources[static_cast<size_t>(k)].name;
        // The incomplete file is kept; all of it but an unsure tail is right.
        const std::string kept = read_file(dir / "out" / cut_file.name);
        EXPECT_LT(kept.size(), cut_file.bytes.size()) << cut.where;
        const size_t sure = kept.size() > unsure_tail ? kept.size() - unsure_tail : 0;
        EXPECT_TRUE(kept.substr(0, sure) == cut_file.bytes.substr(0, sure)) << cut.where;
        for (size_t k = static_cast<size_t>(cut.truncated_file) + 1; k < sources.size(); ++k)
            EXPECT_FALSE(fs::exists(dir / "out" / sources[k].name)) << cut.where;
    }
}

TEST(Truncation, LevelZeroArchiveCutAtSeveralPoints) {
    TempDir dir;
    const std::string code = read_file(test_data() / "corpus/exe/ls.elf").substr(0, 60000);
    const std::vector<Source> sources = {{"a", letters(30000, 1)}, {"b", code}, {"c", letters(100, 2)}};
    const std::string archive = make_archive(dir, 0, sources);
    const size_t stream = archive.find('\x1a') + 1;
    const size_t a_end = stream + 5 + 30000;
    const size_t c_start = archive.size() - 105;
    // Somewhere inside an EXE block of b, if the code has one.
    size_t in_code = a_end + 3000;
    for (size_t at = a_end; at < c_start;) {
        const uint32_t length = static_cast<uint8_t>(archive[at + 1]) << 24 | static_cast<uint8_t>(archive[at + 2]) << 16 |
                                static_cast<uint8_t>(archive[at + 3]) << 8 | static_cast<uint8_t>(archive[at + 4]);
        if (archive[at] == 2 && length > 2000) {
            in_code = at + 5 + 8 + 1000;
            break;
        }
        at += 5 + length + (archive[at] == 2 ? 8 : 0);
    }
    check_cuts(archive, sources,
               {{"complete", archive.size(), -1},
                {"no stream at all", stream, 0},
                {"inside the first file", stream + 5 + 12345, 0},
                {"between two files", a_end, 1},
                {"inside an EXE block", in_code, 1},
                {"in the last file's block header", c_start + 2, 2},
                {"one byte short", archive.size() - 1, 2}},
               0);
    // At level 0 the bytes before the cut come back exactly, but an EXE
    // block's decoder holds up to four bytes back.
}

TEST(Truncation, LevelZeroCutInsideTheHeader) {
    TempDir dir;
    const std::vector<Source> sources = {{"a", "aaaa"}};
    const std::string archive = make_archive(dir, 0, sources);
    write_file(dir / "cut.vorlix", archive.substr(0, archive.find('\x1a')));
    const RunResult r = run_vorlix(dir.path(), {"-d", "cut.vorlix", "out"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "cut.vorlix: archive is truncated in its header\n");
}

TEST(Truncation, ComparingAgainstATruncatedArchive) {
    TempDir dir;
    const std::vector<Source> sources = {{"a", letters(30000, 3)}};
    const std::string archive = make_archive(dir, 0, sources);
    write_file(dir / "cut.vorlix", archive.substr(0, archive.size() - 1000));
    const RunResult r = run_vorlix(dir.path(), {"-d", "cut.vorlix", "src"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(strip_progress(r.out).find("Comparing src/a 30000 -> truncated   \n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "cut.vorlix: archive is truncated at file src/a\n");
    EXPECT_TRUE(read_file(dir / "src/a") == sources[0].bytes) << "comparing never writes";
}

TEST(Truncation, CodedArchiveCutAtSeveralPoints) {
    TempDir dir;
    const std::vector<Source> sources = {{"first", letters(6000, 4)}, {"second", letters(20000, 5)}};
    const std::string archive = make_archive(dir, 1, sources);
    const size_t stream = archive.find('\x1a') + 1;
    const size_t coded = archive.size() - stream;
    ASSERT_GT(coded, 1000u);
    // Where the first file's data ends in the coded stream is not known
    // exactly; cut well inside the second file's share. (A cut of the last
    // byte or two can go unnoticed: the decoder then ends in a state a
    // complete stream could have left, and only the last bits differ.)
    check_cuts(archive, sources,
               {{"complete", archive.size(), -1},
                {"no stream at all", stream, 0},
                {"inside the second file", stream + coded * 2 / 3, 1},
                {"eight bytes short", archive.size() - 8, 1}},
               1024);
}

}  // namespace
}  // namespace vorlix::testing
