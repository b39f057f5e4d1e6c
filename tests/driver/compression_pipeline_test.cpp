// SPDX-License-Identifier: MIT
// Compression with the models on a thread of their own: for every thread
// count the archive is the one-thread archive byte for byte, and the run's
// messages (file lines, image reports, the memory figure) are the same
// bytes in the same order, and the progress calls the same calls. The inputs make every path of the
// model set run: text, a JPEG (its report comes from the worker), a BMP, an
// empty file, and enough bytes for progress numbers. Built by
// the tsan preset, which runs these runs under the thread sanitizer.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "driver/compression_pipeline.hpp"
#include "support/vorlix_runner.hpp"
#include "vorlix/vorlix.hpp"

namespace vorlix {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    std::string archive;
    std::string messages;  // standard output and standard error, in order, without the time
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;  // the callback's calls
    int exit_status = -1;
};

// The run's messages with the seconds of the closing report left out.
std::string without_time(const std::string& text) {
    const size_t at = text.rfind("Time ");
    if (at == std::string::npos) return text;
    const size_t end = text.find(" sec", at);
    return text.substr(0, at) + text.substr(end);
}

Outcome compress_with(const fs::path& dir, const std::vector<std::string>& names, int level, int threads) {
    Options options;
    options.level = level;
    options.threads = threads;
    std::string messages;
    options.messages = [&](MessageKind kind, std::string_view text) {
        messages += kind == MessageKind::WARNING ? "[err]" : "";
        messages += text;
    };
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    options.progress = [&](std::uint64_t done, std::uint64_t total) { progress.emplace_back(done, total); };
    std::vector<std::string> inputs;
    for (const std::string& n : names) inputs.push_back((dir / n).string());
    const fs::path archive = dir / ("t" + std::to_string(threads) + ".vorlix");
    Outcome r;
    r.exit_status = compress_files(archive.string(), inputs, options).exit_status;
    r.archive = testing::read_file(archive);
    // The archive's own name is in the first line.
    const std::string name = archive.filename().string();
    r.messages = without_time(messages);
    r.progress = progress;
    for (size_t at; (at = r.messages.find(name)) != std::string::npos;) r.messages.replace(at, name.size(), "ARCHIVE");
    return r;
}

TEST(CompressionPipeline, EveryThreadCountWritesTheOneThreadArchiveAndMessages) {
    testing::TempDir dir;
    const fs::path corpus = testing::test_data() / "corpus";
    const std::vector<std::pair<std::string, fs::path>> sources = {
        {"paper5", corpus / "text/calgary/paper5"},
        {"flower.jpg", corpus / "image/flower.jpg"},
        {"width127.bmp", corpus / "image/rgb24_width127.bmp"},
        {"xargs.1", corpus / "text/canterbury/xargs.1"},
    };
    std::vector<std::string> names;
    for (const auto& [name, source] : sources) {
        fs::copy_file(source, dir / name);
        names.push_back(name);
    }
    testing::write_file(dir / "empty", "");
    names.push_back("empty");
    struct Case {
        int level;
        std::vector<int> threads;
    };
    // Level 1 leaves out the level-4 models; level 5 has them all.
    for (const Case& c : {Case{1, {2}}, Case{5, {2, 3, 4}}}) {
        const Outcome one = compress_with(dir.path(), names, c.level, 1);
        ASSERT_EQ(one.exit_status, 0) << one.messages;
        ASSERT_NE(one.messages.find("JPEG "), std::string::npos) << one.messages;
        ASSERT_GT(one.progress.size(), 2u);
        for (int threads : c.threads) {
            const Outcome many = compress_with(dir.path(), names, c.level, threads);
            EXPECT_EQ(many.exit_status, 0) << threads;
            EXPECT_TRUE(many.archive == one.archive) << "level " << c.level << ", " << threads << " threads";
            EXPECT_EQ(many.messages, one.messages) << "level " << c.level << ", " << threads << " threads";
            EXPECT_EQ(many.progress, one.progress) << "level " << c.level << ", " << threads << " threads";
        }
    }
}

// Many small files: the pipeline settles at the end of every file, and
// each file's coded size in its line is still exact.
TEST(CompressionPipeline, ManySmallFilesGiveTheSameLines) {
    testing::TempDir dir;
    std::vector<std::string> names;
    for (int k = 0; k < 60; ++k) {
        const std::string name = "f" + std::to_string(k);
        testing::write_file(dir / name, testing::letters(static_cast<size_t>(k * 7), static_cast<uint32_t>(k)));
        names.push_back(name);
    }
    const Outcome one = compress_with(dir.path(), names, 3, 1);
    const Outcome two = compress_with(dir.path(), names, 3, 2);
    EXPECT_TRUE(two.archive == one.archive);
    EXPECT_EQ(two.messages, one.messages);
}

// An explicit count holds at every level and for every file, up to the
// pipeline's three threads; left to the run, compression stays on one thread
// below level 4, whose models are too light for the hand-over to pay.
TEST(CompressionPipeline, ThreadsAskedForAndChosen) {
    struct Case {
        int requested;
        int level;
        int threads;
    };
    for (const Case& c : {Case{1, 5, 1}, Case{2, 1, 2}, Case{3, 5, 3}, Case{4, 9, 3}, Case{64, 5, 3}, Case{0, 1, 1},
                          Case{0, 2, 1}, Case{0, 3, 1}}) {
        const CompressionThreads chosen = compression_threads(c.requested, c.level);
        EXPECT_EQ(chosen.count, c.threads) << c.requested << " at " << c.level;
        EXPECT_EQ(chosen.only_where_they_pay, false) << c.requested << " at " << c.level;
    }
}

// Left to the run, one processor always keeps one thread; with the pipeline
// on by default, two or more give a thread per processor up to three from
// level 4 on, where the files make them pay. The test narrows its own
// affinity and restores it.
TEST(CompressionPipeline, ChosenCountFollowsTheAffinity) {
#if defined(_WIN32)
    GTEST_SKIP() << "the affinity mask is narrowed with sched_setaffinity, which Windows lacks";
#else
    cpu_set_t saved;
    CPU_ZERO(&saved);
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) allowed.push_back(cpu);
    if (allowed.size() < 2) GTEST_SKIP() << "needs two processors in the affinity mask";
    struct Case {
        size_t processors;
        int level;
        int threads;
    };
    const auto on = [](int threads) { return kPipelineByDefault ? threads : 1; };
    const int most = static_cast<int>(std::min<size_t>(allowed.size(), 3));
    for (const Case& c : {Case{1, 5, 1}, Case{1, 9, 1}, Case{2, 4, on(2)}, Case{2, 9, on(2)}, Case{2, 3, 1},
                          Case{std::min<size_t>(allowed.size(), 3), 5, on(most)},
                          Case{allowed.size(), 5, on(most)}}) {
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        for (size_t i = 0; i < c.processors; ++i) CPU_SET(allowed[i], &narrowed);
        ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
        const CompressionThreads chosen = compression_threads(0, c.level);
        EXPECT_EQ(chosen.count, c.threads) << c.processors << " processors at " << c.level;
        EXPECT_EQ(chosen.only_where_they_pay, chosen.count > 1) << c.processors << " processors at " << c.level;
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
#endif
}

// The run's own choice of threads holds only for files large enough on
// average: a tree of small files drains the pipeline at every file. The
// sum is taken in 64 bits (files near 2 GiB).
TEST(CompressionPipeline, PipelinePaysForLargeFilesOnly) {
    const int32_t big = 2'000'000'000;
    const int32_t avg = static_cast<int32_t>(kPipelinedAverageBytes);
    struct Case {
        std::vector<int32_t> sizes;
        bool pays;
    };
    const std::vector<Case> cases{
        {{}, false},
        {{0}, false},
        {{3'266'560}, true},
        {{avg}, true},
        {{avg - 1}, false},
        {{avg + 1, avg - 1}, true},
        {{avg, avg - 1}, false},
        {std::vector<int32_t>(10'000, 190), false},
        {[] {
             std::vector<int32_t> v(10'000, 140);
             v.push_back(3'000'000);
             return v;
         }(),
         false},
        {{big, big, 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pipeline_pays(c.sizes.data(), static_cast<int>(c.sizes.size())), c.pays)
            << c.sizes.size() << " files";
}

}  // namespace
}  // namespace vorlix
