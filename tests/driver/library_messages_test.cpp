// SPDX-License-Identifier: MIT
// The library's messages reach the caller's sink live, whole and in the
// order the run printed them, across the two kinds: each message is one call
// made as it is printed, between the progress calls of the bytes around it,
// never gathered up until the run ends. A sink that throws ends the call
// with its exception, and a compression then leaves no archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/vorlix_runner.hpp"
#include "vorlix/vorlix.hpp"

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using testing::letters;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A coded size (a line of digits and padding, or "-> digits" at a line's
// end) as N, and the times of a differing file as T.
std::string masked(const std::string& text) {
    if (text.empty()) return text;
    const size_t digits = text.find_first_not_of("0123456789");
    if (digits > 0 && digits != std::string::npos && text.find_first_not_of(' ', digits) == text.size() - 1 &&
        text.back() == '\n')
        return "N" + text.substr(digits);
    const size_t arrow = text.rfind("-> ");
    if (arrow != std::string::npos && text.back() == '\n' &&
        all_digits(std::string_view(text).substr(arrow + 3, text.size() - arrow - 4)))
        return text.substr(0, arrow) + "-> N\n";
    const size_t times = text.find("time differs (");
    if (times != std::string::npos) return text.substr(0, times) + "time differs (T)\n";
    return text;
}

// Every message and progress call of a run, in the order they came.
struct EventLog {
    struct Event {
        char kind;  // 'R' report, 'W' warning, 'P' progress
        std::string text;
    };
    std::vector<Event> events;

    Options options(int level = 2) {
        Options o;
        o.level = level;
        o.messages = [this](MessageKind k, std::string_view text) {
            events.push_back({k == MessageKind::REPORT ? 'R' : 'W', std::string(text)});
        };
        o.progress = [this](std::uint64_t done, std::uint64_t) { events.push_back({'P', std::to_string(done)}); };
        return o;
    }

    // The messages alone, "R:" or "W:" and the text, the run's time left out.
    std::vector<std::string> messages(const std::string& dir) const {
        std::vector<std::string> texts;
        for (const Event& e : events) {
            if (e.kind == 'P') continue;
            std::string text = e.text;
            if (text.starts_with("Time ")) text = "Time";
            for (size_t at; (at = text.find(dir)) != std::string::npos;) text.replace(at, dir.size(), "D");
            // Coded sizes are the models' business, and times the clock's, not this test's.
            text = masked(text);
            texts.push_back(std::string(1, e.kind) + ":" + text);
        }
        return texts;
    }

    // The progress calls between the message that begins with `opening`
    // and the next message.
    int progress_after(const std::string& opening) const {
        for (size_t k = 0; k < events.size(); ++k) {
            if (events[k].kind == 'P' || !events[k].text.starts_with(opening)) continue;
            int calls = 0;
            while (++k < events.size() && events[k].kind == 'P') ++calls;
            return calls;
        }
        return -1;
    }
};

TEST(LibraryMessages, ReachTheSinkLiveAndInOrderAcrossTheTwoKinds) {
    TempDir dir;
    const std::string d = dir.path().generic_string();
    fs::create_directories(dir / "in");
    write_file(dir / "in" / "a", letters(40000, 1));
    write_file(dir / "in" / "b", letters(50000, 2));
    const std::string archive = (dir / "x.vorlix").generic_string();
    const std::string a = (dir / "in" / "a").generic_string();
    const std::string b = (dir / "in" / "b").generic_string();
    const std::string out = (dir / "out").generic_string();
    const std::string out_a = (dir / "out" / "a").generic_string();
    const std::string out_b = (dir / "out" / "b").generic_string();
    enum class Call { COMPRESS, EXTRACT, COMPARE, TEST, DAMAGED };
    struct Run {
        Call call;
        std::vector<std::string> messages;  // D: the test's directory; N: a coded size
        std::vector<std::string> live;      // lines whose bytes are reported before the line closes
        int exit_status;
    };
    const Run runs[] = {
        {Call::COMPRESS,
         {"R:D/missing: not found, skipping...\n",
          "W:D/in/a: stored name a is already taken by D/in/a (stored as a), skipping...\n",
          "R:Creating archive D/x.vorlix with 2 file(s)...\n", "R:D/in/a 40000 -> ", "R:N       \n",
          "R:D/in/b 50000 -> ", "R:N       \n", "R:90000 -> N\n", "R:Time"},
         {a + " 40000 -> ", b + " 50000 -> "},
         1},
        {Call::EXTRACT,
         {"R:Extracting 2 file(s) from D/x.vorlix -2\n", "R:Created directory D/out\n",
          "R:Extracting D/out/a 40000 -> ", "R:done        \n", "R:Extracting D/out/b 50000 -> ",
          "R:done        \n", "R:Time"},
         {"Extracting " + out_a + " 40000 -> ", "Extracting " + out_b + " 50000 -> "},
         0},
        {Call::COMPARE,
         {"R:Extracting 2 file(s) from D/x.vorlix -2\n", "R:Comparing D/out/a 40000 -> ",
          "W:D/out/a: modification time differs (T)\n", "R:time differs\n", "R:Comparing D/out/b 50000 -> ",
          "R:differ at 30000: file=113 archive=112\n", "W:D/out/b: differs at 30000\n",
          "R:0 identical, 2 differ, 0 created, 0 skipped\n", "R:Time"},
         {"Comparing " + out_a + " 40000 -> ", "Comparing " + out_b + " 50000 -> "},
         1},
        {Call::TEST,
         {"R:Testing 2 file(s) of D/x.vorlix -2\n", "R:Testing a 40000 -> ", "R:ok          \n",
          "R:Testing b 50000 -> ", "R:ok          \n",
          "R:D/x.vorlix: every checksum holds and the data ends where it should\n", "R:Time"},
         {"Testing a 40000 -> ", "Testing b 50000 -> "},
         0},
        // Damage is told as it is found, each warning between its reports.
        {Call::DAMAGED,
         {"W:D/bad.vorlix: damaged, the checksum of the archive data differs\n",
          "R:Testing 2 file(s) of D/bad.vorlix -0\n", "R:Testing a 40000 -> ", "R:ok          \n",
          "R:Testing b 50000 -> ", "W:b: damaged, checksum differs\n", "R:damaged     \n",
          "W:D/bad.vorlix: 1 file(s) damaged, and the archive data\n", "R:Time"},
         {"Testing a 40000 -> ", "Testing b 50000 -> "},
         2},
    };
    for (const Run& run : runs) {
        EventLog log;
        RunResult result;
        switch (run.call) {
            case Call::COMPRESS:
                result = compress_files(archive, {a, (dir / "missing").generic_string(), a, b}, log.options());
                break;
            case Call::EXTRACT: result = extract_archive(archive, out, log.options()); break;
            case Call::COMPARE: {
                std::string changed = read_file(fs::path(out) / "b");
                changed[30000] ^= 1;
                write_file(fs::path(out) / "b", changed);
                fs::last_write_time(out_a, fs::last_write_time(out_a) - std::chrono::hours(1));
                result = extract_archive(archive, out, log.options());
                break;
            }
            case Call::TEST: result = test_archive(archive, log.options()); break;
            case Call::DAMAGED: {
                // Stored (level 0): a byte of b's data is itself in the archive.
                Options store;
                store.level = 0;
                compress_files((dir / "bad.vorlix").generic_string(), {a, b}, store);
                std::string bytes = read_file(dir / "bad.vorlix");
                const size_t at = bytes.find('\x1a') + 1 + 5 + 40000 + 5 + 1000;
                ASSERT_EQ(bytes.substr(at, 10), read_file(b).substr(1000, 10));
                bytes[at] ^= 0x40;
                write_file(dir / "bad.vorlix", bytes);
                result = test_archive((dir / "bad.vorlix").generic_string(), log.options());
                break;
            }
        }
        EXPECT_EQ(result.exit_status, run.exit_status) << static_cast<int>(run.call);
        EXPECT_EQ(log.messages(d), run.messages) << static_cast<int>(run.call);
        for (const std::string& opening : run.live)
            EXPECT_GT(log.progress_after(opening), 0) << static_cast<int>(run.call) << ": " << opening;
    }
}

// The sink's exception is the call's, and a compression whose sink failed
// (at its first warning, or at its last report, when the archive is
// complete) leaves no archive: an older one stays as it was.
TEST(LibraryMessages, ASinkThatThrowsEndsTheCompressionWithoutAnArchive) {
    for (const MessageKind refused : {MessageKind::WARNING, MessageKind::REPORT}) {
        for (const bool older : {false, true}) {
            TempDir dir;
            write_file(dir / "a", letters(20000, 3));
            if (older) write_file(dir / "x.vorlix", "older");
            std::vector<std::string> heard;
            Options options;
            options.messages = [&](MessageKind kind, std::string_view text) {
                heard.emplace_back(text);
                if (kind == refused && (kind == MessageKind::WARNING || text.starts_with("Time ")))
                    throw std::runtime_error("sink refused");
            };
            const std::string a = (dir / "a").string();
            EXPECT_THROW(compress_files((dir / "x.vorlix").string(), {a, a}, options), std::runtime_error);
            ASSERT_FALSE(heard.empty());
            EXPECT_EQ(heard.back().starts_with("Time "), refused == MessageKind::REPORT) << "nothing after the refusal";
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(dir.path()))
                names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            const std::vector<std::string> expected = older ? std::vector<std::string>{"a", "x.vorlix"}
                                                            : std::vector<std::string>{"a"};
            EXPECT_EQ(names, expected);
            if (older) {
                EXPECT_EQ(read_file(dir / "x.vorlix"), "older");
            }
        }
    }
}

}  // namespace
}  // namespace vorlix
