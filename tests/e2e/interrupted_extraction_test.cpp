// SPDX-License-Identifier: MIT
// End-to-end: an extraction that ends early leaves no partial file under a
// real name, and a retry finishes the job. Each file is written under a
// temporary name and takes its own only when whole; an interrupt (SIGINT),
// a full disk, a truncated archive and a memory limit each end the run while
// a file is being written, and afterwards the target holds the files
// finished before and nothing else: no partial file (which every retry
// would only compare, and find different), no temporary file. The retry, with
// the cause gone, compares the finished files and extracts the rest
// (status 0). On Windows only the truncated archive runs: there are no
// signals to send, no file systems to mount and no address-space limit.
#include <signal.h>
#if !defined(_WIN32)
#include <sys/mount.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include "e2e/piped_run.hpp"
#endif
#include "support/vorlix_runner.hpp"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;

std::set<std::string> entries_below(const fs::path& root) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        names.insert(fs::relative(entry.path(), root).string());
    return names;
}

// A small file system of its own for the target, so that it can fill up;
// unmounted when the object goes. Only where the tests may mount (root with
// the capability, outside most containers; never on Windows).
#if defined(_WIN32)
class SmallFileSystem {
public:
    SmallFileSystem(const fs::path& at, const char*) { fs::create_directory(at); }
    bool mounted() const { return false; }
    bool grow(const char*) { return false; }
};
#else
class SmallFileSystem {
public:
    SmallFileSystem(const fs::path& at, const char* size) : at_(at) {
        fs::create_directory(at);
        const std::string options = std::string("size=") + size;
        mounted_ = mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }
    bool grow(const char* size) {
        const std::string options = std::string("size=") + size;
        return mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
    }

private:
    fs::path at_;
    bool mounted_ = false;
};
#endif

enum class Ending { INTERRUPT, FULL_DISK, TRUNCATED_ARCHIVE, MEMORY_LIMIT };

TEST(InterruptedExtraction, LeavesNoPartialFileAndARetryFinishes) {
    struct Case {
        const char* what;
        Ending ending;
        int level;
        size_t big;  // bytes of the file the run ends in
    };
    const Case cases[] = {
        {"interrupt", Ending::INTERRUPT, 1, 300000},
        {"full disk", Ending::FULL_DISK, 0, 1000000},
        {"truncated archive", Ending::TRUNCATED_ARCHIVE, 1, 20000},
        {"memory limit", Ending::MEMORY_LIMIT, 5, 1000},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string first = "the first file, finished before the end";
        const std::string big = letters(c.big, 5);
        const std::vector<Source> sources = c.ending == Ending::MEMORY_LIMIT
                                                ? std::vector<Source>{{"big", big}, {"a", first}}
                                                : std::vector<Source>{{"a", first}, {"big", big}};
        const std::string whole = make_archive(dir, c.level, sources).bytes;
        const fs::path out = dir / "out";
        SmallFileSystem small(out, "256k");
        if (c.ending == Ending::FULL_DISK && !small.mounted()) {
            // Not "[  SKIPPED ]": ctest would take the whole test for skipped, and
            // hide what the other cases found.
            std::cout << "(not run here: " << c.what << ", a small file system cannot be mounted)\n";
            continue;
        }
        if (c.ending == Ending::MEMORY_LIMIT && runs_under_emulator()) continue;  // the limit does not pass on
#if defined(_WIN32)
        if (c.ending == Ending::INTERRUPT || c.ending == Ending::MEMORY_LIMIT) {
            std::cout << "(not on Windows: " << c.what << ", which needs a signal or an address-space limit)\n";
            continue;
        }
#endif
        if (c.ending != Ending::FULL_DISK && small.mounted()) {
            ASSERT_TRUE(small.grow("64m"));
        }

        RunResult r;
        std::string what_ended;
        switch (c.ending) {
#if defined(_WIN32)
            case Ending::INTERRUPT:
            case Ending::MEMORY_LIMIT:
                break;
#else
            case Ending::INTERRUPT: {
                PipedRun run(dir.path(), {"-d", "x.vorlix", "out"});
                ASSERT_TRUE(run.read_until("Extracting out/big " + std::to_string(c.big) + " -> ")) << c.what;
                run.send(SIGINT);
                r = run.finish();
                EXPECT_EQ(run.signal, SIGINT) << c.what << "\n" << r.out << r.err;
                break;
            }
#endif
            case Ending::FULL_DISK:
                r = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
                EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out << r.err;
                EXPECT_EQ(r.err, "out/big: No space left on device\n") << c.what;
                break;
            case Ending::TRUNCATED_ARCHIVE:
                write_file(dir / "x.vorlix", whole.substr(0, whole.size() - whole.size() / 4));
                r = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
                EXPECT_EQ(r.status, 2) << c.what << "\n" << r.out << r.err;
                EXPECT_EQ(r.err, "x.vorlix: archive is truncated at file out/big\n") << c.what;
                break;
#if !defined(_WIN32)
            case Ending::MEMORY_LIMIT: {
                RunOptions limited;
#if defined(__SANITIZE_ADDRESS__)
                // The sanitizer reserves more address space than any limit;
                // it refuses large single allocations instead.
                const char* inherited = std::getenv("ASAN_OPTIONS");
                const std::string saved = inherited ? inherited : "";
                setenv("ASAN_OPTIONS", (saved + ":allocator_may_return_null=1:max_allocation_size_mb=32").c_str(), 1);
#else
                limited.address_space_limit = 160L << 20;  // level 5 needs some 300 MB
#endif
                r = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"}, limited);
#if defined(__SANITIZE_ADDRESS__)
                setenv("ASAN_OPTIONS", saved.c_str(), 1);
#endif
                EXPECT_EQ(r.status, 2) << c.what << "\n" << r.out << r.err;
                EXPECT_NE(r.out.find("Out of memory"), std::string::npos) << c.what << "\n" << r.out;
                break;
            }
#endif
        }
        // What was finished is there whole; the file the run ended in is not
        // there at all, under its name or any other.
        const std::set<std::string> finished =
            c.ending == Ending::MEMORY_LIMIT ? std::set<std::string>{} : std::set<std::string>{"a"};
        EXPECT_EQ(entries_below(out), finished) << c.what << "\n" << r.out << r.err;
        if (!finished.empty()) {
            EXPECT_EQ(read_file(out / "a"), first) << c.what;
        }

        // The cause gone, the retry completes.
        write_file(dir / "x.vorlix", whole);
        if (c.ending == Ending::FULL_DISK) {
            ASSERT_TRUE(small.grow("4m"));
        }
        const RunResult retry = run_vorlix(dir.path(), {"-d", "x.vorlix", "out"});
        EXPECT_EQ(retry.status, 0) << c.what << "\n" << retry.out << retry.err;
        EXPECT_EQ(read_file(out / "a"), first) << c.what;
        EXPECT_TRUE(read_file(out / "big") == big) << c.what;
        EXPECT_EQ(entries_below(out), (std::set<std::string>{"a", "big"})) << c.what;
    }
}

}  // namespace
}  // namespace vorlix::testing
