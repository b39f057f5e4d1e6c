// SPDX-License-Identifier: MIT
// The C interface as a C program meets it: a C translation unit
// (c_interface_client.c) includes vorlix.h, makes round trips and meets
// refusals; these tests give it the cases and hold its results against the
// C++ interface (the same archive bytes, the same layout, the version the
// library reports).
#include "driver/c_interface_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "vorlix/vorlix.hpp"

namespace vorlix {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(CInterfaceFromC, BufferLayoutIsTheOneCxxSees) {
    size_t layout[4] = {};
    c_client_buffer_layout(layout);
    EXPECT_EQ(layout[0], sizeof(vorlix_buffer));
    EXPECT_EQ(layout[1], offsetof(vorlix_buffer, name));
    EXPECT_EQ(layout[2], offsetof(vorlix_buffer, data));
    EXPECT_EQ(layout[3], offsetof(vorlix_buffer, size));
}

TEST(CInterfaceFromC, VersionMacrosNameTheLibrarysVersion) {
    EXPECT_STREQ(c_client_version_string(), vorlix_version());
    int parts[3] = {-1, -1, -1};
    c_client_version_parts(parts);
    int major = -1, minor = -1, patch = 0;
    ASSERT_GE(std::sscanf(vorlix_version(), "%d.%d.%d", &major, &minor, &patch), 2) << vorlix_version();
    EXPECT_EQ(parts[0], major);
    EXPECT_EQ(parts[1], minor);
    EXPECT_EQ(parts[2], patch);
    EXPECT_EQ(c_client_version_number(), major * 1000000L + minor * 1000L + patch);
}

struct RoundTripCase {
    const char* what;
    std::vector<NamedBuffer> files;
    int level;
};

class CRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(CRoundTrip, GivesBackTheFilesInTheCommandsArchive) {
    const RoundTripCase& c = GetParam();
    std::vector<vorlix_buffer> files;
    for (const NamedBuffer& f : c.files) files.push_back({f.name.c_str(), f.bytes.data(), f.bytes.size()});
    uint8_t* archive = nullptr;
    size_t archive_size = 0;
    EXPECT_EQ(c_client_round_trip(files.data(), files.size(), c.level, &archive, &archive_size), 0)
        << vorlix_last_error();
    EXPECT_EQ(std::vector<std::uint8_t>(archive, archive + archive_size), compress_buffers(c.files, c.level));
    vorlix_free_archive(archive);
}

std::string with_zero_bytes() {
    std::string bytes;
    for (int k = 0; k < 3000; ++k) bytes += static_cast<char>((k * 7) % 5 == 0 ? 0 : k * 31);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CRoundTrip,
    testing::Values(
        RoundTripCase{"one_text_file", {{"notes.txt", bytes_of(std::string(500, 'a') + "the end\n")}}, 1},
        RoundTripCase{"stored_with_an_empty_file", {{"a/b", bytes_of("abc")}, {"empty", {}}}, 0},
        RoundTripCase{"binary_with_zero_bytes", {{"data.bin", bytes_of(with_zero_bytes())}}, 2},
        RoundTripCase{"no_files", {}, 1}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.what); });

// Archives in memory that extraction must refuse, each with the result it
// must give: in C (through the C client, which also checks that nothing is
// handed out and a reason is given) and in C++ (the code of the Error).
struct DamagedCase {
    const char* what;
    std::vector<std::uint8_t> bytes;
    Result code;
    std::uint64_t memory_limit = 0;
};

std::vector<DamagedCase> damaged_cases() {
    const std::vector<NamedBuffer> files = {{"f", bytes_of(std::string(2000, 'x'))}, {"g", bytes_of("tail")}};
    const std::vector<std::uint8_t> archive = compress_buffers(files, 1);
    const std::vector<std::uint8_t> stored = compress_buffers(files, 0);
    const std::vector<std::uint8_t> bare = compress_buffers(files, 1, true);
    const std::string text(stored.begin(), stored.end());
    const size_t stream = text.find('\x1a') + 1;
    const size_t trailer = text.rfind("\xff\xff\xff\x01");
    EXPECT_NE(trailer, std::string::npos);
    std::vector<std::uint8_t> flipped_data = stored;
    flipped_data[stream + 10] ^= 0x10;  // inside the first file's bytes
    std::vector<std::uint8_t> flipped_trailer = stored;
    flipped_trailer[trailer + 6] ^= 0x01;
    std::vector<std::uint8_t> extended = bare;
    extended.push_back('!');
    // A header that promises the largest size at level 9, then three bytes.
    const std::string promise = std::string("vorlix -9\r\n2147483647\tf\r\n\x1a") + "abc";
    return {
        {"empty", {}, Result::NOT_AN_ARCHIVE},
        {"not an archive", bytes_of("not an archive"), Result::NOT_AN_ARCHIVE},
        {"bad header", bytes_of("vorlix -2\r\n12\ta\r\n99999999999\tb\r\n\x1a"), Result::BAD_HEADER},
        {"cut in its header", {archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(stream - 3)},
         Result::TRUNCATED},
        {"cut in its data", {archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(stream + 4)},
         Result::TRUNCATED},
        {"bytes after the data", extended, Result::DATA_AFTER_END},
        {"a file's checksum differs", flipped_data, Result::DAMAGED},
        {"trailer damaged", flipped_trailer, Result::DAMAGED},
        {"trailer cut by one byte", {archive.begin(), archive.end() - 1}, Result::DAMAGED},
        {"level 9 over a 64 MB limit", bytes_of(promise), Result::MEMORY_LIMIT, 64u << 20},
    };
}

TEST(ResultCodes, DamagedArchivesGiveTheirCodeInCAndCxx) {
    for (const DamagedCase& c : damaged_cases()) {
        int result = -1;
        EXPECT_EQ(c_client_refuses(c.bytes.data(), c.bytes.size(), c.memory_limit, &result), 0) << c.what;
        EXPECT_EQ(result, static_cast<int>(c.code))
            << c.what << ": " << vorlix_result_name(result) << " (" << vorlix_last_error() << ")";
        Options options;
        options.memory_limit = c.memory_limit;
        try {
            extract_buffers(c.bytes, options);
            ADD_FAILURE() << c.what << ": extracted";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.what();
            EXPECT_EQ(e.file(), "") << c.what;
            EXPECT_STREQ(e.what(), vorlix_last_error()) << c.what;
        }
    }
}

// The 29-byte archive that says it holds 2,147,483,647 bytes at level 9 is
// refused under a 64 MB limit before its 4 GB of models are taken: in
// milliseconds, where building them would take seconds (or fail).
TEST(ResultCodes, MemoryLimitRefusesBeforeAllocating) {
    const std::string promise = std::string("vorlix -9\r\n2147483647\tf\r\n\x1a") + "abc";
    ASSERT_EQ(promise.size(), 29u);
    Options options;
    options.memory_limit = 64u << 20;
    const auto start = std::chrono::steady_clock::now();
    try {
        extract_buffers(bytes_of(promise), options);
        ADD_FAILURE() << "extracted";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Result::MEMORY_LIMIT) << e.what();
        EXPECT_NE(std::string(e.what()).find("level 9 needs"), std::string::npos) << e.what();
    }
    int result = -1;
    EXPECT_EQ(c_client_refuses(reinterpret_cast<const std::uint8_t*>(promise.data()), promise.size(), 64u << 20, &result),
              0);
    EXPECT_EQ(result, VORLIX_MEMORY_LIMIT);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(500));
    // A limit the level fits in lets the same archive through to its data
    // (which is then found cut short, at level 1 where that is cheap).
    const std::string small = std::string("vorlix -1\r\n2147483647\tf\r\n\x1a") + "abc";
    options.memory_limit = memory_for_level(1);
    try {
        extract_buffers(bytes_of(small), options);
        ADD_FAILURE() << "extracted";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Result::TRUNCATED) << e.what();
    }
    options.memory_limit = memory_for_level(1) - 1;
    EXPECT_THROW(
        {
            try {
                extract_buffers(bytes_of(small), options);
            } catch (const Error& e) {
                EXPECT_EQ(e.code(), Result::MEMORY_LIMIT);
                throw;
            }
        },
        Error);
}

TEST(CInterfaceFromC, OptionsCarryTheirSize) { EXPECT_EQ(c_client_options_checks(), 0) << vorlix_last_error(); }

// The memory limit of the C options: the 29-byte level-9 archive is refused
// by the streaming extraction before anything is decoded or offered to the
// sink, whether the source can seek or not, in milliseconds; a compression
// whose level is above the limit is refused before it starts.
TEST(ResultCodes, TheCOptionsMemoryLimitRefusesBeforeAllocating) {
    const std::string promise = std::string("vorlix -9\r\n2147483647\tf\r\n\x1a") + "abc";
    ASSERT_EQ(promise.size(), 29u);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(promise.data());
    const auto start = std::chrono::steady_clock::now();
    for (int seekable : {1, 0}) {
        int files = -1;
        EXPECT_EQ(c_client_limited_extraction(bytes, promise.size(), 64u << 20, seekable, &files), VORLIX_MEMORY_LIMIT)
            << "seekable " << seekable << ": " << vorlix_last_error();
        EXPECT_NE(std::string(vorlix_last_error()).find("level 9 needs"), std::string::npos) << vorlix_last_error();
        EXPECT_EQ(files, 0);
    }
    const NamedBuffer file{"f", bytes_of("some bytes")};
    const vorlix_buffer in{file.name.c_str(), file.bytes.data(), file.bytes.size()};
    int calls = -1;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    uint8_t* archive = nullptr;
    size_t archive_size = 0;
    EXPECT_EQ(c_client_buffers_with_options(&in, 1, 9, 0, 64u << 20, 0, &calls, &done, &total, &archive, &archive_size),
              VORLIX_MEMORY_LIMIT);
    EXPECT_EQ(calls, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    // A limit the level fits in lets the run through.
    EXPECT_EQ(c_client_buffers_with_options(&in, 1, 1, 0, memory_for_level(1), 0, &calls, &done, &total, &archive,
                                            &archive_size),
              VORLIX_OK)
        << vorlix_last_error();
    EXPECT_EQ(std::vector<std::uint8_t>(archive, archive + archive_size), compress_buffers({file}, 1));
    vorlix_free_archive(archive);
    int files = -1;
    const std::vector<std::uint8_t> small = compress_buffers({file}, 1);
    EXPECT_EQ(c_client_limited_extraction(small.data(), small.size(), memory_for_level(1) - 1, 1, &files),
              VORLIX_MEMORY_LIMIT);
    EXPECT_EQ(c_client_limited_extraction(small.data(), small.size(), memory_for_level(1), 1, &files), VORLIX_OK)
        << vorlix_last_error();
    EXPECT_EQ(files, 1);
}

// Buffers compressed with options from C: the archive of each level and
// form, progress that counts up to its total, and a stop that cancels.
TEST(CInterfaceFromC, CompressBuffersTakesOptionsWithProgressAndCancel) {
    const std::vector<NamedBuffer> buffers = {{"text", bytes_of(std::string(300000, 'q'))},
                                              {"empty", {}},
                                              {"tail", bytes_of("the end")}};
    std::vector<vorlix_buffer> in;
    for (const NamedBuffer& b : buffers) in.push_back({b.name.c_str(), b.bytes.data(), b.bytes.size()});
    for (const auto& [level, bare] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {3, 0}}) {
        int calls = -1;
        std::uint64_t done = 0;
        std::uint64_t total = 0;
        uint8_t* archive = nullptr;
        size_t archive_size = 0;
        ASSERT_EQ(c_client_buffers_with_options(in.data(), in.size(), level, bare, 0, 0, &calls, &done, &total,
                                                &archive, &archive_size),
                  VORLIX_OK)
            << vorlix_last_error();
        EXPECT_EQ(std::vector<std::uint8_t>(archive, archive + archive_size),
                  compress_buffers(buffers, level, bare != 0))
            << "level " << level << " bare " << bare;
        vorlix_free_archive(archive);
        EXPECT_GT(calls, 0) << "level " << level;  // negative: went backwards
        EXPECT_EQ(total, 300007u);
        EXPECT_EQ(done, total);
    }
    int calls = -1;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    uint8_t* archive = nullptr;
    size_t archive_size = 0;
    EXPECT_EQ(c_client_buffers_with_options(in.data(), in.size(), 1, 0, 0, 2, &calls, &done, &total, &archive,
                                            &archive_size),
              VORLIX_CANCELLED);
    EXPECT_EQ(calls, 2);
    EXPECT_LT(done, total);
    EXPECT_EQ(archive, nullptr);
    EXPECT_EQ(archive_size, 0u);
}

// Reading from memory in C has the options too: progress in order up to
// the total, the bare form, and a stop that ends the call CANCELLED with
// nothing handed out.
TEST(CInterfaceFromC, BufferReadsTakeOptionsWithProgressAndCancel) {
    const std::vector<NamedBuffer> buffers = {{"text", bytes_of(std::string(300000, 'q'))}, {"tail", bytes_of("end")}};
    for (const int bare : {0, 1}) {
        const std::vector<std::uint8_t> archive = compress_buffers(buffers, 1, bare != 0);
        for (const int test : {0, 1}) {
            const std::string where = std::string(test ? "test" : "extract") + (bare ? ", bare" : "");
            int calls = -1;
            std::uint64_t done = 0;
            std::uint64_t total = 0;
            int count = -1;
            ASSERT_EQ(c_client_read_buffers_with_options(archive.data(), archive.size(), test, bare, 0, &calls, &done,
                                                         &total, &count),
                      VORLIX_OK)
                << where << ": " << vorlix_last_error();
            EXPECT_EQ(count, test ? 0 : 2) << where;  // the exit status, or the files handed out
            EXPECT_GT(calls, 0) << where;             // negative: went backwards
            EXPECT_EQ(total, 300003u) << where;
            EXPECT_EQ(done, total) << where;
            EXPECT_EQ(c_client_read_buffers_with_options(archive.data(), archive.size(), test, bare, 2, &calls, &done,
                                                         &total, &count),
                      VORLIX_CANCELLED)
                << where;
            EXPECT_EQ(calls, 2) << where;
            EXPECT_LT(done, total) << where;
            if (!test) {
                EXPECT_EQ(count, 0) << where;
            }
        }
    }
}

TEST(ResultCodes, EveryResultHasItsName) {
    const std::vector<std::pair<int, const char*>> names = {
        {VORLIX_OK, "VORLIX_OK"},
        {VORLIX_NOT_AN_ARCHIVE, "VORLIX_NOT_AN_ARCHIVE"},
        {VORLIX_BAD_HEADER, "VORLIX_BAD_HEADER"},
        {VORLIX_TRUNCATED, "VORLIX_TRUNCATED"},
        {VORLIX_DATA_AFTER_END, "VORLIX_DATA_AFTER_END"},
        {VORLIX_DAMAGED, "VORLIX_DAMAGED"},
        {VORLIX_OUT_OF_MEMORY, "VORLIX_OUT_OF_MEMORY"},
        {VORLIX_MEMORY_LIMIT, "VORLIX_MEMORY_LIMIT"},
        {VORLIX_IO_ERROR, "VORLIX_IO_ERROR"},
        {VORLIX_BAD_ARGUMENT, "VORLIX_BAD_ARGUMENT"},
        {VORLIX_UNSAFE_NAME, "VORLIX_UNSAFE_NAME"},
        {VORLIX_NOTHING_TO_DO, "VORLIX_NOTHING_TO_DO"},
        {VORLIX_CANCELLED, "VORLIX_CANCELLED"},
        {VORLIX_NOT_FOUND, "VORLIX_NOT_FOUND"},
        {-1, "VORLIX_UNKNOWN"},
        {14, "VORLIX_UNKNOWN"},
        {1000, "VORLIX_UNKNOWN"},
    };
    for (const auto& [result, name] : names) EXPECT_STREQ(vorlix_result_name(result), name) << result;
    // The C++ results are the same numbers.
    EXPECT_STREQ(vorlix_result_name(static_cast<int>(Result::MEMORY_LIMIT)), "VORLIX_MEMORY_LIMIT");
    EXPECT_STREQ(vorlix_result_name(static_cast<int>(Result::NOT_FOUND)), "VORLIX_NOT_FOUND");
}

// Streaming from C: entries read through C callbacks give the buffers'
// archive, a reader that gives fewer or more bytes than its entry claims
// makes a CHANGED file in a valid archive, and the archive comes back
// through a C file sink from a reader that can seek or cannot.
TEST(CInterfaceFromC, StreamsRoundTripThroughCallbacks) {
    const std::vector<NamedBuffer> buffers = {{"a/text", bytes_of(std::string(3000, 'q') + "end")},
                                              {"empty", {}},
                                              {"bin", bytes_of(with_zero_bytes())}};
    std::vector<vorlix_buffer> files;
    for (const NamedBuffer& f : buffers) files.push_back({f.name.c_str(), f.bytes.data(), f.bytes.size()});
    struct Case {
        int level;
        int bare;
        size_t piece;
        int seekable;
        std::vector<std::uint64_t> claimed;  // empty: the real sizes
    } cases[] = {
        {0, 0, 1, 1, {}},
        {1, 0, 333, 1, {}},
        {2, 1, 4096, 0, {}},
        {1, 0, 1000, 1, {2000, 0, 3100}},  // the first shrinks, the last grows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "level " << c.level << " bare " << c.bare << " piece " << c.piece
                                          << " seekable " << c.seekable << " claimed " << c.claimed.size());
        uint8_t* archive = nullptr;
        size_t archive_size = 0;
        int outcomes[3] = {-1, -1, -1};
        EXPECT_EQ(c_client_stream_round_trip(files.data(), files.size(), c.claimed.empty() ? nullptr : c.claimed.data(),
                                             c.level, c.bare, c.piece, c.seekable, &archive, &archive_size, outcomes),
                  0)
            << vorlix_last_error();
        const std::vector<std::uint8_t> bytes(archive, archive + archive_size);
        std::free(archive);
        if (c.claimed.empty()) {
            EXPECT_EQ(bytes, compress_buffers(buffers, c.level, c.bare != 0));
            for (int outcome : outcomes) EXPECT_EQ(outcome, VORLIX_FILE_ARCHIVED);
        } else {
            EXPECT_EQ(outcomes[0], VORLIX_FILE_CHANGED);
            EXPECT_EQ(outcomes[1], VORLIX_FILE_ARCHIVED);
            EXPECT_EQ(outcomes[2], VORLIX_FILE_CHANGED);
            EXPECT_EQ(test_buffers(bytes).exit_status, 0);
        }
    }
}

TEST(CInterfaceFromC, ListsAndExtractsOneFileAndIsCancelled) {
    const std::vector<NamedBuffer> buffers = {{"first", bytes_of("one")}, {"second", bytes_of(std::string(5000, 'z'))}};
    const std::vector<std::uint8_t> archive = compress_buffers(buffers, 2);
    int level = -1;
    int has_checksums = -1;
    char names[64];
    std::uint64_t total = 0;
    EXPECT_EQ(c_client_list(archive.data(), archive.size(), &level, names, sizeof names, &total, &has_checksums),
              VORLIX_OK);
    EXPECT_EQ(level, 2);
    EXPECT_STREQ(names, "first\nsecond");
    EXPECT_EQ(total, 5003u);
    EXPECT_EQ(has_checksums, 1);
    EXPECT_NE(c_client_list(archive.data(), 5, &level, names, sizeof names, &total, &has_checksums), VORLIX_OK);

    std::uint8_t out[6000];
    size_t got = 0;
    int files = 0;
    EXPECT_EQ(c_client_extract_one(archive.data(), archive.size(), "second", out, sizeof out, &got, &files), VORLIX_OK);
    EXPECT_EQ(files, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + got), buffers[1].bytes);
    EXPECT_EQ(c_client_extract_one(archive.data(), archive.size(), "third", out, sizeof out, &got, &files),
              VORLIX_NOT_FOUND);
    EXPECT_EQ(files, 0);

    std::vector<vorlix_buffer> in;
    const NamedBuffer large{"large", bytes_of(std::string(200000, 'x'))};
    in.push_back({large.name.c_str(), large.bytes.data(), large.bytes.size()});
    size_t written = 0;
    EXPECT_EQ(c_client_cancelled_compression(in.data(), in.size(), 2, &written), VORLIX_CANCELLED);
    EXPECT_STRNE(vorlix_last_error(), "");
    EXPECT_EQ(c_client_cancelled_compression(in.data(), in.size(), 1 << 30, &written), VORLIX_OK);
    EXPECT_EQ(written, compress_buffers({large}, 1).size());
}

}  // namespace
}  // namespace vorlix
