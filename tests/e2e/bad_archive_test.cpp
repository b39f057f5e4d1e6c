// SPDX-License-Identifier: MIT
// End-to-end: archives that are damaged, one test per fault class. An
// archive may come from anywhere, cut short by a full disk or an interrupted
// copy, or changed by a bad medium; the program must never crash on it, must
// say clearly what is wrong, and must keep what it could extract correctly.
// - Corrupted coded streams: extraction finishes, and comparing with the
//   originals reports exactly the differences that extracting writes.
// - Malformed headers: each refused or read the one sound way.
// Truncated archives are covered by truncation_test.cpp, unsafe stored
// names by unsafe_names_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/damaged_archives.hpp"
#include "support/vorlix_runner.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;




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
                    // Differences found before it are said first.
                    const std::string cut = "bad.vorlix: archive is truncated at file src/" + sources[k].name + "\n";
                    EXPECT_EQ(compared.err.substr(compared.err.size() - std::min(cut.size(), compared.err.size())), cut)
                        << where;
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
    return "vorlix -0\r\n" + lines + (terminated ? "\x1a" : "") + plain_blocks(contents);
}

// Headers that no writer produces: each is refused at the offset of the
// first byte out of place, before anything is extracted. Read loosely, they
// would give another level, another size, or a name holding LF and TAB.
TEST(BadArchive, HeadersNoWriterProduces) {
    struct Case {
        std::string header;  // up to and with the terminator
        int offset;
    };
    const std::string l0 = "vorlix -0\r\n";  // 11 bytes
    const std::vector<Case> cases = {
        {"vorlix -10\r\n3\ta\r\n\x1a", 9},
        {"vorlix -a\r\n3\ta\r\n\x1a", 8},
        {"vorlix -\r\n3\ta\r\n\x1a", 8},
        {"vorlix -0\n3\ta\n\x1a", 9},
        {l0 + "0x10\ta\r\n\x1a", 12},
        {l0 + "abc\ta\r\n\x1a", 11},
        {l0 + "\ta\r\n\x1a", 11},
        {l0 + " 3\ta\r\n\x1a", 11},
        {l0 + "+3\ta\r\n\x1a", 11},
        {l0 + "3abc\ta\r\n\x1a", 12},
        {l0 + "03\ta\r\n\x1a", 12},
        {l0 + "1\tok\r\n-5\tneg\r\n\x1a", 17},
        // Not to be taken modulo 2^32: 4294967296 would be an empty file.
        {l0 + "2147483648\tbig\r\n\x1a", 20},
        {l0 + "4294967296\tbig\r\n\x1a", 20},
        {l0 + "3\t\r\n\x1a", 13},
        {l0 + "3\ta\tb\r\n\x1a", 14},
        {l0 + "3\ta\rb\n\x1a", 15},
        // LF where CR LF belongs: one file named "a", LF, "3", TAB, "b".
        {l0 + "3\ta\n3\tb\r\n\x1a", 14},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "x.vorlix", c.header + plain_blocks({"abc", "abc"}));
        const RunResult r = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
        EXPECT_EQ(r.status, 2) << c.header;
        EXPECT_EQ(r.out, "x.vorlix: header corrupted at " + std::to_string(c.offset) + "\n") << c.header;
        EXPECT_EQ(r.err, "") << c.header;
        EXPECT_FALSE(fs::exists(dir / "out")) << c.header;
    }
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
    // Past PATH_MAX: 4096 bytes on Linux, 32767 UTF-16 units on Windows (the \\?\ form).
#if defined(_WIN32)
    const int components = 330;
#else
    const int components = 50;
#endif
    for (int k = 0; k < components; ++k) long_path += std::string(100, 'd') + "/";
    long_path += "f";
    const std::vector<Case> cases = {
        {"missing terminator", "vorlix -0\r\n3\ta\r\n", 2, "", "x.vorlix: archive is truncated in its header\n", {}},
        // The largest size a header can hold, with the stream far too short:
        // the part written never takes the file's name.
        {"largest size, short stream", hand_made("2147483647\tbig\r\n", {"abc"}), 2, "Extracting out/big 2147483647 -> truncated",
         "x.vorlix: archive is truncated at file out/big\n", {}},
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

// A crafted coded stream of a few kilobytes whose bytes decode as empty
// block headers (zeros, ever cheaper as the models learn them) is damage,
// not a reason to decode millions of headers: each stands for one byte, and
// the run ends at once with the data reported wrong (a 4 KB one took 25 s of
// decoding when empty headers were skipped).
TEST(BadArchive, AStreamOfEmptyBlockHeadersIsReadQuickly) {
    TempDir dir;
    write_file(dir / "x.vorlix", "vorlix -1\r\n128\tf\r\n\x1a" + std::string(4000, '\xff') + "\x01");
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "x.vorlix: bytes after the archive data\n");
    EXPECT_LT(seconds, 10.0);
}

}  // namespace
}  // namespace vorlix::testing
