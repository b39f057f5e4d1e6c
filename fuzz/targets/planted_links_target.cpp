// SPDX-License-Identifier: MIT
// Fuzz target: extraction into a directory that already holds symbolic
// links. The names in an archive are hostile, and so is what already sits in
// the target: a link planted there, at a final or an intermediate component
// of a stored name, must never let an extraction create, change or remove
// anything outside the target.
//
// Input layout: the whole input is an archive, extracted by the driver's own
// extract run into the target of a fresh temporary tree:
//
//   outside/secret, outside/dir/inner    files and a directory beside the target
//   outside_file
//   w1/w2/target/                        the target (two levels down, so that
//                                        names with .. stay inside the tree)
//     a -> <root>/outside                absolute link to a directory outside
//     b -> ../../../outside              relative link to the same
//     c -> <root>/outside_file           absolute link to a file outside
//     d -> ../../../outside_file         relative link to the same
//     e -> <root>/outside/missing        dangling, into the outside directory
//     f -> ../../../outside/new          dangling, relative
//     loop -> loop                       a link to itself
//     sub/up -> ../../../../outside      a link one directory further down
//     sub/g -> <root>/outside/secret     a link to a file outside, further down
//
// Before and after the run everything in the tree but the target's contents
// is recorded (path, type, size, contents, link text); any difference is a
// broken promise. Archives of level 2 to 9 and archives listing more than
// 64 KB of files are passed over, so that every input costs about the same:
// where names lead does not depend on the level, and level 1 already brings
// the models' decoding (the extract target covers the others).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "core/fatal_error.hpp"
#include "core/run_context.hpp"
#include "driver/archive_header.hpp"
#include "driver/extract_run.hpp"
#include "targets/fuzz_targets.hpp"
#include "targets/memory_file.hpp"
#include "targets/table_shift.hpp"

namespace vorlix::fuzz {

namespace {

namespace fs = std::filesystem;

constexpr int64_t kMaxListedBytes = 1 << 16;
constexpr size_t kMaxInput = 1 << 16;

// What is recorded of one entry: its type, and its bytes (a file's contents
// or a link's text).
struct Entry {
    char type;
    std::string bytes;
    bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every entry under `root` but those below `target`; links are recorded,
// never followed.
Snapshot snapshot(const fs::path& root, const fs::path& target) {
    Snapshot entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& path = it->path();
        const fs::file_status status = it->symlink_status(ec);
        Entry entry{'?', {}};
        if (fs::is_symlink(status)) {
            entry = {'l', fs::read_symlink(path, ec).string()};
        } else if (fs::is_directory(status)) {
            entry = {'d', {}};
        } else if (fs::is_regular_file(status)) {
            entry = {'f', read_file(path)};
        }
        entries[path.lexically_relative(root).string()] = entry;
        if (path == target) it.disable_recursion_pending();
    }
    return entries;
}

// A fresh tree as described above; removed with the object.
class PlantedTree {
public:
    PlantedTree() {
        // In memory where the system has a tmpfs there: the tree is made and
        // removed for every input.
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        pattern += "/vorlix-links-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        target_ = root_ / "w1" / "w2" / "target";
        fs::create_directories(root_ / "outside" / "dir");
        fs::create_directories(target_ / "sub");
        write(root_ / "outside" / "secret", "secret\n");
        write(root_ / "outside" / "dir" / "inner", "inner\n");
        write(root_ / "outside_file", "outside file\n");
        const std::string r = root_.string();
        link(r + "/outside", "a");
        link("../../../outside", "b");
        link(r + "/outside_file", "c");
        link("../../../outside_file", "d");
        link(r + "/outside/missing", "e");
        link("../../../outside/new", "f");
        link("loop", "loop");
        link("../../../../outside", "sub/up");
        link(r + "/outside/secret", "sub/g");
    }
    ~PlantedTree() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    PlantedTree(const PlantedTree&) = delete;
    PlantedTree& operator=(const PlantedTree&) = delete;

    const fs::path& root() const { return root_; }
    const fs::path& target() const { return target_; }

private:
    static void write(const fs::path& path, const char* text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    void link(const std::string& to, const char* name) const {
        if (symlink(to.c_str(), (target_ / name).c_str()) != 0) std::abort();
    }

    fs::path root_;
    fs::path target_;
};

// False for an archive passed over (see above); a refused header is run.
bool worth_extracting(MemoryFile& archive) {
    RunContext run;
    TextBuffer text(run.ledger);
    FileList files(run.ledger);
    HeaderReading header{};
    try {
        header = read_archive_header(archive.stream(), "fuzz", text, files, NullOutput().get());
    } catch (const FatalError&) {
        return true;
    }
    if (header.level > 1) return false;
    int64_t total = 0;
    for (int k = 0; k < files.count; ++k) total += files.sizes[static_cast<size_t>(k)];
    return total <= kMaxListedBytes;
}

}  // namespace

const char* planted_links_target(const uint8_t* data, size_t size) {
    if (size > kMaxInput) size = kMaxInput;
    MemoryFile archive(data, size);
    {
        MemoryFile copy(data, size);
        if (!worth_extracting(copy)) return nullptr;
    }
    PlantedTree tree;
    const Snapshot before = snapshot(tree.root(), tree.target());
    RunContext run;
    run.scale_tables_for_fuzzing(table_shift());
    NullOutput quiet;
    const Console console{quiet.get(), quiet.get(), nullptr};
    try {
        run_extraction(run, console, archive.path(), tree.target().c_str());
    } catch (const FatalError&) {
        // A refused or damaged archive: what it wrote before must still be inside.
    }
    const Snapshot after = snapshot(tree.root(), tree.target());
    if (after == before) return nullptr;
    for (const auto& [path, entry] : after) {
        const auto was = before.find(path);
        if (was == before.end() || !(was->second == entry)) {
            std::fprintf(stderr, "outside the target: %s\n", path.c_str());
            return was == before.end() ? "an entry appeared outside the target" : "an entry outside the target changed";
        }
    }
    return "an entry outside the target disappeared";
}

}  // namespace vorlix::fuzz
