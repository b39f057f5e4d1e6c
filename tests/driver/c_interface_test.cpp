// SPDX-License-Identifier: MIT
// The C interface as a C program meets it: a C translation unit
// (c_interface_client.c) includes vorlix.h, makes round trips and meets
// refusals; these tests give it the cases and hold its results against the
// C++ interface (the same archive bytes, the same layout, the version the
// library reports).
#include "driver/c_interface_client.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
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

TEST(CInterfaceFromC, DamagedArchivesAreRefusedWithNothingHandedOut) {
    const std::vector<std::uint8_t> archive = compress_buffers({{"f", bytes_of(std::string(2000, 'x'))}}, 1);
    ASSERT_GT(archive.size(), 8u);
    const std::vector<std::uint8_t> cases[] = {
        {},
        bytes_of("not an archive"),
        {archive.begin(), archive.begin() + archive.size() / 2},
        {archive.begin(), archive.end() - 1},
    };
    for (const std::vector<std::uint8_t>& bytes : cases) {
        EXPECT_EQ(c_client_refuses(bytes.data(), bytes.size()), 0) << bytes.size() << " bytes";
    }
}

}  // namespace
}  // namespace vorlix
