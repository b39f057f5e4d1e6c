// SPDX-License-Identifier: MIT
// Two runs at once in one process: every run owns all of its state, so two
// threads compressing (and extracting) at the same time give exactly the
// bytes of runs made one after the other. The same buffers in both threads
// and different ones, at levels 1 and 5, with an image so that the image
// models run too. Built by the tsan preset to find any state the runs share.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/vorlix_runner.hpp"
#include "vorlix/vorlix.hpp"

namespace vorlix {
namespace {

// Text, and the first rows of a BMP image (its header makes the picture
// model take over).
std::vector<NamedBuffer> inputs(std::uint32_t seed) {
    const std::string text = testing::letters(3000, seed);
    const std::string bmp =
        testing::read_file(testing::test_data() / "corpus" / "image" / "rgb24_width127.bmp").substr(0, 4000);
    return {{"text", {text.begin(), text.end()}}, {"picture.bmp", {bmp.begin(), bmp.end()}}};
}

struct Job {
    int level;
    std::vector<NamedBuffer> files;
};

struct Outcome {
    std::vector<std::uint8_t> archive;
    std::vector<NamedBuffer> extracted;
};

Outcome run_job(const Job& job) {
    Outcome o;
    o.archive = compress_buffers(job.files, job.level);
    o.extracted = extract_buffers(o.archive);
    return o;
}

TEST(LibraryThreads, TwoRunsAtOnceGiveTheBytesOfRunsOneAfterTheOther) {
    struct Case {
        const char* what;
        Job first;
        Job second;
    };
    const std::vector<Case> cases = {
        {"the same buffers at the same level", {5, inputs(1)}, {5, inputs(1)}},
        {"different buffers at levels 1 and 5", {1, inputs(2)}, {5, inputs(3)}},
    };
    for (const Case& c : cases) {
        const Outcome first_alone = run_job(c.first);
        const Outcome second_alone = run_job(c.second);
        Outcome first_together, second_together;
        std::thread other([&] { second_together = run_job(c.second); });
        first_together = run_job(c.first);
        other.join();
        EXPECT_EQ(first_together.archive, first_alone.archive) << c.what;
        EXPECT_EQ(second_together.archive, second_alone.archive) << c.what;
        for (const auto* pair : {&first_together, &second_together}) {
            const Job& job = pair == &first_together ? c.first : c.second;
            ASSERT_EQ(pair->extracted.size(), job.files.size()) << c.what;
            for (size_t k = 0; k < job.files.size(); ++k) {
                EXPECT_EQ(pair->extracted[k].name, job.files[k].name) << c.what;
                EXPECT_EQ(pair->extracted[k].bytes, job.files[k].bytes) << c.what;
            }
        }
    }
}

}  // namespace
}  // namespace vorlix
