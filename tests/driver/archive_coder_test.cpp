// SPDX-License-Identifier: MIT
#include "driver/archive_coder.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/stream_fixtures.hpp"

namespace vorlix {
namespace {

using testing::Bytes;
using testing::TempFile;

TEST(ArchiveCoder, RoundTripsARealFileWithTheBitPredictor) {
    // The program's coder with its own predictor.
    const Bytes text = testing::read_file(testing::corpus_path("text/canterbury/grammar.lsp"));
    RunContext run;
    // The level is set before the coder is built, since its constructor already acts on it when
    // extracting.
    run.state.compression_level = 2;
    run.history.resize(1 << 12);
    TempFile archive;
    {
        ArithmeticCoder coder(run, CoderMode::COMPRESS, archive.get());
        for (uint8_t b : text) coder.encode_byte(b);
        coder.flush();
    }
    EXPECT_EQ(run.state.position, text.size());
    // Decoding starts from a fresh context with the same level and history size. The predictor
    // must go through the same states as during compression, or the decoded bits diverge.
    RunContext back;
    back.state.compression_level = 2;
    back.history.resize(1 << 12);
    std::rewind(archive.get());
    ArithmeticCoder coder(back, CoderMode::EXTRACT, archive.get());
    Bytes out;
    for (size_t k = 0; k < text.size(); ++k) out.push_back(static_cast<uint8_t>(coder.decode_byte()));
    EXPECT_EQ(out, text);
    // The four-byte window ends up over the single flush byte, leaving three reads beyond the end.
    EXPECT_EQ(coder.past_end_reads(), 3);
}

}  // namespace
}  // namespace vorlix
