// SPDX-License-Identifier: MIT
// End-to-end: an archive cut short at any point is reported as truncated,
// naming the file whose data ends early; what was decoded before is kept and
// the run ends with status 2. The end of the data is known exactly: a cut of
// the last bytes, or bytes after the data, are reported after the last file.
// A complete archive is never taken for a damaged one (a decoder at level > 0
// legitimately reads 3 bytes past the end).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/run_context.hpp"
#include "driver/archive_coder.hpp"
#include "driver/archive_header.hpp"
#include "support/damaged_archives.hpp"
#include "support/vorlix_runner.hpp"
#include "transform/block_decoder.hpp"
#include "support/temporary_stream.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;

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
    const std::string archive = make_archive(dir, 0, sources).bytes;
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
    const std::string archive = make_archive(dir, 0, sources).bytes;
    write_file(dir / "cut.vorlix", archive.substr(0, archive.find('\x1a')));
    const RunResult r = run_vorlix(dir.path(), {"-d", "cut.vorlix", "out"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "cut.vorlix: archive is truncated in its header\n");
}

TEST(Truncation, ComparingAgainstATruncatedArchive) {
    TempDir dir;
    const std::vector<Source> sources = {{"a", letters(30000, 3)}};
    const std::string archive = make_archive(dir, 0, sources).bytes;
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
    const std::string archive = make_archive(dir, 1, sources).bytes;
    const size_t stream = archive.find('\x1a') + 1;
    const size_t coded = archive.size() - stream;
    ASSERT_GT(coded, 1000u);
    // Where the first file's data ends in the coded stream is not known
    // exactly; cut well inside the second file's share. Of the kept file,
    // only what was decoded from bytes before the cut can be relied on.
    check_cuts(archive, sources,
               {{"complete", archive.size(), -1},
                {"no stream at all", stream, 0},
                {"inside the second file", stream + coded * 2 / 3, 1},
                {"eight bytes short", archive.size() - 8, 1}},
               1024);
}

// The last one to three bytes cut off, or bytes after the data, at levels 0,
// 1, 5 and 9. Stored data always shows it. Coded data has no redundancy: the
// changed stream can be exactly the complete stream of other contents (the
// last bits decode differently), and then nothing can tell. So each change
// is either reported (status 2, every file before the end in full, the last
// kept as far as it was decoded) or the changed archive is, byte for byte,
// what the writer makes of the files it extracted to.
TEST(Truncation, TheEndOfTheDataIsExact) {
    const std::vector<std::string> end_messages = {
        "x.vorlix: archive is truncated\n", "x.vorlix: bytes after the archive data\n",
        "x.vorlix: archive data ends wrong (truncated, or bytes after it)\n"};
    const std::vector<Source> sources = {{"a", letters(1500, 6)}, {"b", letters(700, 7)}};
    int reported = 0, changes_made = 0;
    for (const int level : {0, 1, 5, 9}) {
        TempDir dir;
        const std::string archive = make_archive(dir, level, sources).bytes;
        struct Change {
            std::string what;
            std::string bytes;
            bool shorter;
        };
        std::vector<Change> changes;
        for (size_t n : {1, 2, 3}) changes.push_back({"cut by " + std::to_string(n), archive.substr(0, archive.size() - n), true});
        for (const std::string& tail : {std::string(1, '\0'), std::string("\xff\xff"), std::string("abc"), letters(100, 8)})
            changes.push_back({std::to_string(tail.size()) + " bytes appended", archive + tail, false});
        for (const Change& c : changes) {
            const std::string where = "level " + std::to_string(level) + ", " + c.what;
            write_file(dir / "x.vorlix", c.bytes);
            fs::remove_all(dir / "out");
            const RunResult r = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
            ++changes_made;
            EXPECT_EQ(read_file(dir / "out/a"), sources[0].bytes) << where;
            if (r.status == 0) {
                EXPECT_GT(level, 0) << where << ": stored data always shows a change";
                EXPECT_TRUE(rearchived(dir, level, dir / "out", {"a", "b"}) == c.bytes)
                    << where << ": passed, but is not the archive of what it extracted to";
                continue;
            }
            ++reported;
            EXPECT_EQ(r.status, 2) << where << "\n" << r.out << r.err;
            EXPECT_EQ(strip_progress(r.out).find("Time "), std::string::npos) << where;
            if (r.err == "x.vorlix: archive is truncated at file out/b\n") {
                EXPECT_TRUE(c.shorter) << where;
                EXPECT_LT(read_file(dir / "out/b").size(), sources[1].bytes.size()) << where;
                continue;
            }
            EXPECT_NE(std::find(end_messages.begin(), end_messages.end(), r.err), end_messages.end()) << where << ": " << r.err;
            EXPECT_EQ(read_file(dir / "out/b").size(), sources[1].bytes.size()) << where;
            if (level == 0) {
                // A stored cut is always inside the last block, and what follows it is always left over.
                EXPECT_FALSE(c.shorter) << where;
                EXPECT_EQ(r.err, "x.vorlix: bytes after the archive data\n") << where;
                EXPECT_EQ(read_file(dir / "out/b"), sources[1].bytes) << where;
            }
        }
    }
    std::printf("%d of %d changes at the end reported\n", reported, changes_made);
}

// A small archive of several kinds of content, an empty file among them.
const std::vector<Source>& small_sources() {
    static const std::vector<Source> sources = {
        {"text", letters(60, 1)}, {"empty", ""}, {"code", calls()}, {"tail", letters(20, 2)}};
    return sources;
}

// What the writer's coder makes of exactly the bytes that extraction takes
// from `archive`'s stream (block headers and payloads as they decode, up to
// the last listed file byte), computed in this process: the header followed
// by that coded stream. A stream that passes for complete must be this.
std::string recoded(const std::string& archive) {
    using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
    const size_t stream = stream_start(archive);
    struct Recorder {
        int decode_byte() {
            const int c = coder->decode_byte();
            bytes.push_back(static_cast<char>(c));
            return c;
        }
        bool exhausted() const { return coder->exhausted(); }
        ArithmeticCoder* coder;
        std::string bytes;
    };
    Recorder recorder{nullptr, {}};
    int level = 0;
    {
        File in(::vorlix::testing::temporary_stream(), std::fclose);
        std::fwrite(archive.data(), 1, archive.size(), in.get());
        std::rewind(in.get());
        RunContext run;
        TextBuffer text(run.ledger);
        FileList files(run.ledger);
        level = read_archive_header(in.get(), "x", text, files, nullptr).level;
        run.state.compression_level = level;
        run.history.resize(level_table(run, 19));
        ArithmeticCoder coder(run, CoderMode::EXTRACT, in.get());
        recorder.coder = &coder;
        BlockDecoder decoder;
        for (int k = 0; k < files.count; ++k)
            for (int32_t i = 0; i < files.sizes[static_cast<size_t>(k)]; ++i) decoder.next_byte(recorder);
    }
    File out(::vorlix::testing::temporary_stream(), std::fclose);
    RunContext run;
    run.state.compression_level = level;
    run.history.resize(level_table(run, 19));
    {
        ArithmeticCoder coder(run, CoderMode::COMPRESS, out.get());
        for (const char c : recorder.bytes) coder.encode_byte(static_cast<uint8_t>(c));
        coder.flush();
    }
    const long size = std::ftell(out.get());
    std::string coded(static_cast<size_t>(size), '\0');
    std::rewind(out.get());
    if (std::fread(coded.data(), 1, coded.size(), out.get()) != coded.size()) throw std::runtime_error("tmpfile");
    return archive.substr(0, stream) + coded;
}

// Every cut point: in the magic, in the header, in the stream, and none.
// Fewer than 8 bytes are not an archive; a cut header is truncated. At level
// 0 every cut in the stream is found, at the file whose bytes it splits. At
// level 1 the decoder reads 3 bytes ahead of what the coder had written, so a
// file whose coded bytes end 4 or more bytes before the cut is decoded from
// real bytes alone and must be intact. The stream has no redundancy, though:
// past the cut the decoder works on 255s, and the stream it has then read can
// be exactly the complete stream of other contents. A cut may pass only in
// that case: the cut archive must be, byte for byte, what the writer's coder
// makes of the bytes it decodes to. Any other cut is reported: inside a file's
// data ("truncated at file", at that file's successor or later), or at the
// end of the data, with every file at its size.
TEST(Truncation, EveryCutPoint) {
    const std::vector<Source>& sources = small_sources();
    const std::vector<std::string> end_messages = {"cut.vorlix: archive is truncated\n",
                                                   "cut.vorlix: bytes after the archive data\n",
                                                   "cut.vorlix: archive data ends wrong (truncated, or bytes after it)\n"};
    for (const int level : {0, 1}) {
        TempDir dir;
        const Archive made = make_archive(dir, level, sources);
        const std::string& archive = made.bytes;
        const size_t stream = stream_start(archive);
        // The first byte that no longer belongs to each file's share.
        std::vector<size_t> needs = level == 0 ? level0_file_ends(archive, sources) : made.coded_ends;
        if (level == 0) {
            ASSERT_EQ(needs.back(), archive.size());
        } else {
            for (size_t& n : needs) n += 3;
        }
        int passed = 0;  // shown, not checked: how often depends on the data
        for (size_t cut = 0; cut <= archive.size(); ++cut) {
            const std::string where = "level " + std::to_string(level) + ", cut at " + std::to_string(cut) + " of " +
                                      std::to_string(archive.size());
            const std::string cut_archive = archive.substr(0, cut);
            write_file(dir / "cut.vorlix", cut_archive);
            fs::remove_all(dir / "out");
            const RunResult r = run_vorlix(dir.path(), {"-d", "cut.vorlix", "out"});
            ASSERT_GE(r.status, 0) << where << ": the run did not end normally\n" << r.out << r.err;
            if (cut < 8) {
                EXPECT_EQ(r.status, 2) << where;
                EXPECT_EQ(r.out, "cut.vorlix: not a vorlix file\n") << where;
                continue;
            }
            if (cut < stream) {
                EXPECT_EQ(r.status, 2) << where;
                EXPECT_EQ(r.out, "") << where;
                EXPECT_EQ(r.err, "cut.vorlix: archive is truncated in its header\n") << where;
                EXPECT_FALSE(fs::exists(dir / "out")) << where;
                continue;
            }
            // Files decoded from real bytes only; the first file that is not.
            size_t whole = 0;
            while (whole < sources.size() && needs[whole] <= cut) ++whole;
            for (size_t k = 0; k < whole; ++k)
                EXPECT_TRUE(read_file(dir / "out" / sources[k].name) == sources[k].bytes) << where << ": " << sources[k].name;
            if (r.status == 0) {
                EXPECT_EQ(r.err, "") << where;
                if (cut == archive.size()) continue;
                ++passed;
                EXPECT_GT(level, 0) << where << ": stored data is never taken for complete";
                EXPECT_TRUE(recoded(cut_archive) == cut_archive)
                    << where << ": passed, but is not the complete coding of what it decodes to";
                continue;
            }
            EXPECT_LT(cut, archive.size()) << where << ": a complete archive is refused\n" << r.err;
            if (std::find(end_messages.begin(), end_messages.end(), r.err) != end_messages.end()) {
                EXPECT_EQ(r.status, 2) << where;
                EXPECT_GT(level, 0) << where << ": a stored cut is found inside the data";
                for (const Source& s : sources) EXPECT_EQ(fs::file_size(dir / "out" / s.name), s.bytes.size()) << where;
                continue;
            }
            EXPECT_EQ(r.status, 2) << where;
            size_t reported = sources.size();
            for (size_t k = 0; k < sources.size(); ++k)
                if (r.err == "cut.vorlix: archive is truncated at file out/" + sources[k].name + "\n") reported = k;
            ASSERT_LT(reported, sources.size()) << where << ": " << r.err;
            EXPECT_FALSE(sources[reported].bytes.empty()) << where << ": an empty file needs no stream";
            if (level == 0) {
                EXPECT_EQ(reported, whole) << where;
            } else {
                EXPECT_GE(reported, whole) << where;
            }
            // The file cut short is kept as far as it was decoded; at level 0
            // all of it but what the EXE decoder holds back is right.
            const std::string kept = read_file(dir / "out" / sources[reported].name);
            const std::string& original = sources[reported].bytes;
            EXPECT_LT(kept.size(), original.size()) << where;
            if (level == 0) {
                const size_t sure = kept.size() > 4 ? kept.size() - 4 : 0;
                EXPECT_TRUE(kept.substr(0, sure) == original.substr(0, sure)) << where;
            }
            for (size_t k = reported + 1; k < sources.size(); ++k)
                EXPECT_FALSE(fs::exists(dir / "out" / sources[k].name)) << where << ": " << sources[k].name;
        }
        std::printf("level %d: %d of %zu cuts in the stream pass for complete\n", level, passed, archive.size() - stream);
    }
}

}  // namespace
}  // namespace vorlix::testing
