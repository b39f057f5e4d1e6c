// End-to-end: archives that are damaged, one test per fault class. An
// archive may come from anywhere, cut short by a full disk or an interrupted
// copy, or changed by a bad medium; the program must never crash on it, must
// say clearly what is wrong, and must keep what it could extract correctly.
// - Truncated archives, cut at every byte: status 2 and the truncation
//   message, the files before the cut intact, nothing after it written.
// - Corrupted coded streams: extraction finishes, and comparing with the
//   originals reports exactly the differences that extracting writes.
// - Malformed headers: each refused or read the one sound way.
// Unsafe stored names are covered by unsafe_names_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/vorlix_runner.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;


// x86 code with eight calls to one function: the segmenter makes an EXE
// block of it, whose decoder holds bytes back.
std::string calls() {
    std::string code;
    for (int k = 0; k < 4; ++k) code += "\x55\x48\x89\xe5";
    for (int k = 0; k < 8; ++k) {
        const uint32_t relative = static_cast<uint32_t>(8 - static_cast<int>(code.size() + 5));
        code += '\xe8';
        for (int b = 0; b < 4; ++b) code += static_cast<char>(relative >> (8 * b));
        code += "\x90\x90\x90";
    }
    return code + std::string(8, '\xc3');
}

// A small archive of several kinds of content, an empty file among them.
const std::vector<Source>& small_sources() {
    static const std::vector<Source> sources = {
        {"text", letters(60, 1)}, {"empty", ""}, {"code", calls()}, {"tail", letters(20, 2)}};
    return sources;
}

struct Archive {
    std::string bytes;
    // Per file, the archive offset where the bytes coded while the file was
    // compressed end (the per-file coded sizes the compressor prints).
    std::vector<size_t> coded_ends;
};

// Writes the sources to dir/src and archives them as dir/x.vorlix.
Archive make_archive(const TempDir& dir, int level, const std::vector<Source>& sources) {
    const RunResult r = archive_sources(dir, level, sources);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    Archive archive{read_file(dir / "x.vorlix"), {}};
    size_t end = archive.bytes.find('\x1a') + 1;
    const std::vector<std::string> lines = lines_of(strip_progress(r.out));
    for (const Source& s : sources) {
        const std::string head = s.name + " " + std::to_string(s.bytes.size()) + " -> ";
        for (const std::string& line : lines)
            if (line.rfind(head, 0) == 0) end += std::stoul(line.substr(line.find_last_of(' ', line.find_last_not_of(' ')) + 1));
        archive.coded_ends.push_back(end);
    }
    return archive;
}

size_t stream_start(const std::string& archive) { return archive.find('\x1a') + 1; }

// Where each file's bytes end in a level-0 stream (block headers and EXE
// sub-headers included).
std::vector<size_t> level0_file_ends(const std::string& archive, const std::vector<Source>& sources) {
    std::vector<size_t> ends;
    size_t at = stream_start(archive);
    for (const Source& s : sources) {
        for (size_t covered = 0; covered < s.bytes.size();) {
            const uint32_t length = static_cast<uint8_t>(archive[at + 1]) << 24 | static_cast<uint8_t>(archive[at + 2]) << 16 |
                                    static_cast<uint8_t>(archive[at + 3]) << 8 | static_cast<uint8_t>(archive[at + 4]);
            at += 5 + length + (archive[at] == 2 ? 8 : 0);
            covered += length;
        }
        ends.push_back(at);
    }
    return ends;
}

// Every cut point: in the first line, in the file lines, in the stream, and
// none. At level 0 the file reported is the one whose bytes the cut splits.
// At level 1 the decoder reads 3 bytes ahead of what the coder had written,
// so a file whose coded bytes end 4 or more bytes before the cut is decoded
// from real bytes alone and must be intact; the truncation is reported at
// that file's successor or later. Or not at all: the stream has no
// redundancy, and a cut coded stream can itself be the complete archive of
// other contents (the rest then decodes as cheap zeros); the run must then
// still finish with every file at its size.
TEST(BadArchive, TruncatedAtEveryCutPoint) {
    const std::vector<Source>& sources = small_sources();
    for (const int level : {0, 1}) {
        TempDir dir;
        const Archive made = make_archive(dir, level, sources);
        const std::string& archive = made.bytes;
        const size_t first_line = archive.find('\n') + 1;
        const size_t stream = stream_start(archive);
        // The first byte that no longer belongs to each file's share.
        std::vector<size_t> needs = level == 0 ? level0_file_ends(archive, sources) : made.coded_ends;
        if (level == 0) {
            ASSERT_EQ(needs.back(), archive.size());
        } else {
            for (size_t& n : needs) n += 3;
        }
        for (size_t cut = 0; cut <= archive.size(); ++cut) {
            const std::string where = "level " + std::to_string(level) + ", cut at " + std::to_string(cut) + " of " +
                                      std::to_string(archive.size());
            write_file(dir / "cut.vorlix", archive.substr(0, cut));
            fs::remove_all(dir / "out");
            const RunResult r = run_vorlix(dir.path(), {"-d", "cut.vorlix", "out"});
            ASSERT_GE(r.status, 0) << where << ": the run did not end normally\n" << r.out << r.err;
            if (cut < first_line) {
                EXPECT_EQ(r.status, 2) << where;
                EXPECT_EQ(r.out, "cut.vorlix: not a vorlix file\n") << where;
                continue;
            }
            if (cut < stream) {
                EXPECT_EQ(r.status, 2) << where;
                EXPECT_EQ(r.err, "cut.vorlix: archive is truncated in its header\n") << where;
                EXPECT_FALSE(fs::exists(dir / "out")) << where;
                continue;
            }
            // Files decoded from real bytes only; the first file that is not.
            size_t whole = 0;
            while (whole < sources.size() && needs[whole] <= cut) ++whole;
            for (size_t k = 0; k < whole; ++k)
                EXPECT_TRUE(read_file(dir / "out" / sources[k].name) == sources[k].bytes) << where << ": " << sources[k].name;
            // At level 0 every cut is found; a complete archive is never taken for a cut one.
            if (cut == archive.size() || (level > 0 && r.status == 0)) {
                EXPECT_EQ(r.status, 0) << where << r.err;
                EXPECT_EQ(r.err, "") << where;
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
    }
}

// What one extraction said about each file: the text after "NAME SIZE -> ".
std::vector<std::string> verdicts(const std::string& out, const std::string& verb, const std::string& prefix,
                                  const std::vector<Source>& sources) {
    std::vector<std::string> found(sources.size());
    for (const std::string& line : lines_of(strip_progress(out)))
        for (size_t k = 0; k < sources.size(); ++k) {
            const std::string head =
                verb + " " + prefix + sources[k].name + " " + std::to_string(sources[k].bytes.size()) + " -> ";
            if (line.rfind(head, 0) == 0) found[k] = line.substr(head.size());
        }
    return found;
}

// One changed byte anywhere in the stream. The extraction into an empty
// directory and the comparison with the originals must finish and agree:
// "identical" exactly where the written file equals the original, and the
// first difference written is the one reported. At level 0 a changed byte
// of a plain block's data is reported at its own offset.
TEST(BadArchive, CorruptedCodedStream) {
    const std::vector<Source> sources = {{"text", letters(3000, 3)}, {"empty", ""}, {"code", calls()},
                                         {"more", letters(2000, 4)}};
    for (const int level : {0, 1}) {
        TempDir dir;
        const std::string archive = make_archive(dir, level, sources).bytes;
        const size_t stream = stream_start(archive);
        std::vector<size_t> positions;
        if (level == 0) {
            // Every byte of the block headers and of the EXE sub-header (code
            // is a DEFAULT block of 15 bytes, then an EXE block), every fifth
            // of the EXE payload, samples of the plain data.
            const std::vector<size_t> ends = level0_file_ends(archive, sources);
            for (size_t at = stream; at < archive.size(); ++at) {
                const bool in_code = at >= ends[0] && at < ends[2];
                if (at < stream + 8 || (in_code && (at - ends[0] < 33 || (at - ends[0]) % 5 == 0)) ||
                    (at >= ends[2] && at < ends[2] + 8) || at % 397 == 0 || at + 1 == archive.size())
                    positions.push_back(at);
            }
        } else {
            for (size_t k = 0; k < 16; ++k) positions.push_back(stream + (archive.size() - stream - 1) * k / 15);
        }
        for (const size_t at : positions) {
            const std::string where = "level " + std::to_string(level) + ", byte " + std::to_string(at);
            std::string damaged = archive;
            damaged[at] = static_cast<char>(damaged[at] ^ 0x21);
            write_file(dir / "bad.vorlix", damaged);
            fs::remove_all(dir / "out");
            const RunResult written = run_vorlix(dir.path(), {"-d", "bad.vorlix", "out"});
            const RunResult compared = run_vorlix(dir.path(), {"-d", "bad.vorlix", "src"});
            ASSERT_GE(written.status, 0) << where << ": the run did not end normally\n" << written.err;
            ASSERT_GE(compared.status, 0) << where << ": the run did not end normally\n" << compared.err;
            // Both runs decode the same bytes, so both or neither find the stream cut short.
            EXPECT_EQ(written.status == 2, compared.status == 2) << where;
            EXPECT_NE(written.status, 1) << where << ": every file could be written\n" << written.err;
            const std::vector<std::string> wrote = verdicts(written.out, "Extracting", "out/", sources);
            const std::vector<std::string> said = verdicts(compared.out, "Comparing", "src/", sources);
            bool any_difference = false;
            for (size_t k = 0; k < sources.size(); ++k) {
                const std::string& original = sources[k].bytes;
                // A stream that decodes differently may run out early; the run ends at that file.
                if (written.err == "bad.vorlix: archive is truncated at file out/" + sources[k].name + "\n") {
                    EXPECT_EQ(compared.err, "bad.vorlix: archive is truncated at file src/" + sources[k].name + "\n") << where;
                    break;
                }
                const std::string extracted = read_file(dir / "out" / sources[k].name);
                ASSERT_EQ(extracted.size(), original.size()) << where << ": " << sources[k].name;
                EXPECT_EQ(wrote[k], "done        ") << where;
                size_t first = 0;
                while (first < original.size() && extracted[first] == original[first]) ++first;
                if (first == original.size()) {
                    EXPECT_EQ(said[k], "identical   ") << where << ": " << sources[k].name;
                    continue;
                }
                any_difference = true;
                EXPECT_EQ(said[k], "differ at " + std::to_string(first) + ": file=" +
                                       std::to_string(static_cast<uint8_t>(original[first])) + " archive=" +
                                       std::to_string(static_cast<uint8_t>(extracted[first])))
                    << where << ": " << sources[k].name;
            }
            if (compared.status != 2) {
                EXPECT_EQ(compared.status, any_difference ? 1 : 0) << where;
            }
            if (level == 0 && at >= stream + 5 && at < stream + 5 + 3000) {  // inside text's plain block
                EXPECT_EQ(said[0].rfind("differ at " + std::to_string(at - stream - 5) + ": ", 0), 0u)
                    << where << ": " << said[0];
            }
        }
    }
}

// A level-0 archive made by hand: the header lines as given, then one plain
// block of each of the given contents.
std::string hand_made(const std::string& lines, const std::vector<std::string>& contents, bool terminated = true) {
    std::string archive = "vorlix -0\r\n" + lines + (terminated ? "\x1a" : "");
    for (const std::string& c : contents) {
        const uint32_t n = static_cast<uint32_t>(c.size());
        archive += std::string(1, '\0') + static_cast<char>(n >> 24) + static_cast<char>(n >> 16) +
                   static_cast<char>(n >> 8) + static_cast<char>(n) + c;
    }
    return archive;
}

TEST(BadArchive, MalformedHeaders) {
    struct Case {
        const char* what;
        std::string archive;
        int status;
        std::string out;  // a line the output must hold, or "" for none
        std::string err;  // the whole error output
        std::vector<Source> files;  // what must exist under out/ afterwards
    };
    const std::string long_component(300, 'n');
    std::string long_path;
    for (int k = 0; k < 50; ++k) long_path += std::string(100, 'd') + "/";
    long_path += "f";
    const std::vector<Case> cases = {
        {"missing terminator", "vorlix -0\r\n3\ta\r\n", 2, "", "x.vorlix: archive is truncated in its header\n", {}},
        {"LF-only lines", "vorlix -0\n3\ta\n\x1a" + std::string("\0\0\0\0\3abc", 8), 2,
         "x.vorlix: header corrupted at 16\n", "", {}},
        {"size followed by letters", hand_made("5abc\tfive\r\n", {"12345"}), 0, "Extracting out/five 5 -> done", "",
         {{"five", "12345"}}},
        // Sizes no writer produces: larger than a file can be here, or
        // negative. They must not be taken modulo 2^32 (4294967296 would
        // become an empty file reported as done).
        {"size beyond 32 bits", hand_made("4294967296\tbig\r\n", {}), 2, "x.vorlix: header corrupted at 11\n", "", {}},
        {"size beyond 2^31 - 1", hand_made("2147483648\tbig\r\n", {}), 2, "x.vorlix: header corrupted at 11\n", "", {}},
        {"negative size", hand_made("1\tok\r\n-5\tneg\r\n", {"k"}), 2, "x.vorlix: header corrupted at 17\n", "", {}},
        // The largest size a header can hold, with the stream far too short.
        {"largest size, short stream", hand_made("2147483647\tbig\r\n", {"abc"}), 2, "Extracting out/big 2147483647 -> truncated",
         "x.vorlix: archive is truncated at file out/big\n", {{"big", "abc"}}},
        {"name longer than a directory entry", hand_made("2\t" + long_component + "\r\n2\tnext\r\n", {"ab", "cd"}), 1,
         "Extracting out/next 2 -> done", "out/" + long_component + ": File name too long\n", {{"next", "cd"}}},
        {"path longer than the system takes", hand_made("2\t" + long_path + "\r\n2\tnext\r\n", {"ab", "cd"}), 1,
         "Extracting out/next 2 -> done", "out/" + long_path + ": File name too long\n", {{"next", "cd"}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "x.vorlix", c.archive);
        const RunResult r = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
        const std::string out = strip_progress(r.out);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << out << r.err;
        if (!c.out.empty()) {
            EXPECT_NE(out.find(c.out), std::string::npos) << c.what << "\n" << out;
        }
        EXPECT_EQ(r.err, c.err) << c.what;
        if (c.status == 2) {
            EXPECT_EQ(out.find("Time "), std::string::npos) << c.what;
        }
        for (const Source& f : c.files) EXPECT_EQ(read_file(dir / "out" / f.name), f.bytes) << c.what;
        if (c.files.empty() && fs::exists(dir / "out")) {
            for (const auto& entry : fs::recursive_directory_iterator(dir / "out"))
                EXPECT_FALSE(entry.is_regular_file()) << c.what << ": " << entry.path();
        }
    }
}

// A header of a million file lines is read in one linear pass: the count,
// the copy and the parse. The first file's data is missing, so the run ends
// right after the header.
TEST(BadArchive, AMillionFileLinesAreReadQuickly) {
    TempDir dir;
    std::string lines = "7\tfirst\r\n";
    lines.reserve(12u << 20);
    for (int k = 1; k < 1000000; ++k) lines += "0\tf" + std::to_string(k) + "\r\n";
    write_file(dir / "x.vorlix", hand_made(lines, {}));
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.rfind("Extracting 1000000 file(s) from x.vorlix -0\n", 0), 0u) << r.out.substr(0, 200);
    EXPECT_EQ(r.err, "x.vorlix: archive is truncated at file out/first\n");
    EXPECT_LT(seconds, 10.0);
}

}  // namespace
}  // namespace vorlix::testing
