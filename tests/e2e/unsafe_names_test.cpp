// End-to-end: stored names come from the archive, that is from outside. A
// hand-made level-0 archive with names that would leave the target must
// write nothing outside it, and the files after them must still extract.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "e2e/vorlix_runner.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;

struct Stored {
    std::string name;
    std::string bytes;
};

// A level-0 archive: header lines, then one DEFAULT block per non-empty file.
std::string craft_archive(const std::vector<Stored>& files) {
    std::string header = "vorlix -0\r\n";
    std::string stream;
    for (const Stored& f : files) {
        header += std::to_string(f.bytes.size()) + "\t" + f.name + "\r\n";
        if (f.bytes.empty()) continue;
        const uint32_t n = static_cast<uint32_t>(f.bytes.size());
        stream += std::string(1, '\0') + static_cast<char>(n >> 24) + static_cast<char>(n >> 16) +
                  static_cast<char>(n >> 8) + static_cast<char>(n);
        stream += f.bytes;
    }
    return header + "\x1a" + stream;
}

std::set<std::string> everything_under(const fs::path& root) {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        found.insert(fs::relative(entry.path(), root).string());
    return found;
}

TEST(UnsafeNames, NamesLeavingTheTargetAreNotWritten) {
    TempDir dir;
    fs::create_directories(dir / "work/out");
    const std::string absolute = (dir / "absolute_victim").string();
    const std::vector<Stored> files = {
        {"../escaped", "bad1"},
        {absolute, "bad2"},
        {"sub/../../escaped2", "bad3"},
        {"..\\escaped3", "bad4"},
        {"C:drive", "bad5"},
        {"", "bad6"},
        {"sub/ok", "good"},
    };
    write_file(dir / "work/x.vorlix", craft_archive(files));

    struct Target {
        std::vector<std::string> arguments;
        std::string prefix;
    };
    // Into a given directory, and with names used exactly as stored.
    const std::vector<Target> targets = {{{"-d", "x.vorlix", "out"}, "out/"}, {{"-d", "x.vorlix", ""}, ""}};
    for (const Target& t : targets) {
        const RunResult r = run_vorlix(dir / "work", t.arguments);
        EXPECT_EQ(r.status, 1) << t.prefix;
        std::string expected_out = "Extracting 7 file(s) from x.vorlix -0\n";
        std::string expected_err;
        for (size_t k = 0; k + 1 < files.size(); ++k) {
            const std::string path = t.prefix + files[k].name;
            expected_out += "Skipping " + path + " 4 -> not extracted\n";
            expected_err += path + ": unsafe name (empty, absolute or with a .. component), not written\n";
        }
        expected_out += "Created directory " + t.prefix + "sub\n" + "Extracting " + t.prefix + "sub/ok 4 -> done        \n";
        EXPECT_EQ(r.out.substr(0, expected_out.size()), expected_out) << t.prefix;
        EXPECT_EQ(r.err, expected_err) << t.prefix;
        EXPECT_EQ(read_file(dir / "work" / t.prefix / "sub/ok"), "good");
        fs::remove_all(dir / "work" / t.prefix / "sub");
    }
    EXPECT_EQ(everything_under(dir.path()), (std::set<std::string>{"work", "work/out", "work/x.vorlix"}));
}

}  // namespace
}  // namespace vorlix::testing
