// SPDX-License-Identifier: MIT
// Replays every input kept for the fuzz targets, the seed corpora
// (fuzz/corpus/<target>/) and the inputs that once showed a fault
// (fuzz/regressions/<target>/), through the same target functions the
// libFuzzer executables run. Built into the normal test binary, so a fault
// found once by fuzzing is caught by every build afterwards; under the asan
// preset the sanitizers check these inputs too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "targets/fuzz_targets.hpp"

namespace vorlix::fuzz {
namespace {

namespace fs = std::filesystem;

using Target = const char* (*)(const uint8_t*, size_t);

struct KeptInput {
    std::string target;
    fs::path file;
};

Target target_named(const std::string& name) {
    if (name == "header") return header_target;
    if (name == "extract") return extract_target;
    if (name == "round_trip") return round_trip_target;
    if (name == "image_models") return image_models_target;
    if (name == "planted_links") return planted_links_target;
    if (name == "trailer") return trailer_target;
    if (name == "streaming") return streaming_target;
    return nullptr;
}

std::vector<KeptInput> kept_inputs() {
    std::vector<KeptInput> inputs;
    for (const char* kind : {"corpus", "regressions"}) {
        const fs::path root = fs::path(VORLIX_FUZZ_DATA) / kind;
        for (const char* target : {"header", "extract", "round_trip", "image_models", "planted_links", "trailer",
                                   "streaming"}) {
            if (!fs::is_directory(root / target)) continue;
            for (const auto& entry : fs::directory_iterator(root / target))
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                    inputs.push_back({target, entry.path()});
        }
    }
    std::sort(inputs.begin(), inputs.end(), [](const KeptInput& a, const KeptInput& b) { return a.file < b.file; });
    return inputs;
}

void PrintTo(const KeptInput& input, std::ostream* os) { *os << input.file; }

class KeptFuzzInput : public ::testing::TestWithParam<KeptInput> {};

TEST_P(KeptFuzzInput, IsHandledSoundly) {
    const KeptInput& input = GetParam();
    std::ifstream in(input.file, std::ios::binary);
    ASSERT_TRUE(in) << input.file;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Target target = target_named(input.target);
    ASSERT_NE(target, nullptr);
    const char* fault = target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_TRUE(fault == nullptr) << input.file << ": " << fault;
}

std::string test_name(const ::testing::TestParamInfo<KeptInput>& info) {
    // corpus or regressions, target, file name; gtest allows only [A-Za-z0-9_].
    std::string name = info.param.file.parent_path().parent_path().filename().string() + "_" + info.param.target +
                       "_" + info.param.file.filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, KeptFuzzInput, ::testing::ValuesIn(kept_inputs()), test_name);

}  // namespace
}  // namespace vorlix::fuzz
