// SPDX-License-Identifier: MIT
// The scaled model tables the fuzz targets run with (RunContext::table_shift()):
// the coder and decoder agree at every shift, however far the tables are cut
// down (the floor must still cover every table's index arithmetic; the asan
// preset checks the accesses), the shift reaches the tables, and at a shift
// that puts every level-sized table at its floor the memory no longer
// depends on the level: a table sized from the level without the shift
// shows up there.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/archive_coder.hpp"
#include "core/run_context.hpp"
#include "support/stream_fixtures.hpp"
#include "support/test_data.hpp"

namespace vorlix {
namespace {

using testing::Bytes;
using testing::TempFile;

// The first `length` bytes of a corpus file (a shorter piece fails the test).
Bytes piece(const char* path, size_t length) {
    Bytes bytes = testing::read_corpus_file(path, 0, length);
    EXPECT_EQ(bytes.size(), length) << path;
    return bytes;
}

// Text, an image the picture model follows and a JPEG the JPEG model parses.
Bytes sample() {
    Bytes bytes = piece("text/calgary/paper4", 1000);
    for (const Bytes& more : {piece("image/rgb24_width127.bmp", 1500), piece("image/restart_markers.jpg", 1500)})
        bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

struct Coded {
    Bytes stream;
    int64_t peak;
};

Coded code(const Bytes& bytes, int level, int shift) {
    RunContext run;  // its image reports are dropped
    run.scale_tables_for_fuzzing(shift);
    run.state.compression_level = level;
    run.history.resize(level_table(run, 19));
    TempFile archive;
    {
        ArithmeticCoder coder(run, CoderMode::COMPRESS, archive.get());
        for (uint8_t b : bytes) coder.encode_byte(b);
        coder.flush();
    }
    return {archive.contents(), run.ledger.peak()};
}

Bytes decode(const Bytes& stream, size_t count, int level, int shift) {
    RunContext run;  // its image reports are dropped
    run.scale_tables_for_fuzzing(shift);
    run.state.compression_level = level;
    run.history.resize(level_table(run, 19));
    TempFile archive(stream);
    ArithmeticCoder coder(run, CoderMode::EXTRACT, archive.get());
    Bytes out;
    for (size_t k = 0; k < count; ++k) out.push_back(static_cast<uint8_t>(coder.decode_byte()));
    return out;
}

TEST(ScaledTables, CoderAndDecoderAgreeAtEveryShift) {
    const Bytes bytes = sample();
    const struct {
        int level, shift;
    } cases[] = {{1, 10}, {5, 10}, {9, 10}, {1, 40}, {4, 40}, {9, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "level " << c.level << " shift " << c.shift);
        const Coded coded = code(bytes, c.level, c.shift);
        EXPECT_EQ(decode(coded.stream, bytes.size(), c.level, c.shift), bytes);
    }
}

TEST(ScaledTables, TheShiftReachesTheTables) {
    const Bytes bytes = sample();
    for (int level : {1, 5}) {
        SCOPED_TRACE(::testing::Message() << "level " << level);
        const Coded full = code(bytes, level, 0);
        const Coded scaled = code(bytes, level, 10);
        EXPECT_LT(scaled.peak, full.peak);
        // The scaled tables predict otherwise, so the streams differ and a
        // full-size decoder reads the scaled stream as other bytes.
        EXPECT_NE(scaled.stream, full.stream);
        EXPECT_NE(decode(scaled.stream, bytes.size(), level, 0), bytes);
    }
}

TEST(ScaledTables, AtTheFloorTheMemoryNoLongerFollowsTheLevel) {
    // Levels 1-3 build the same models, as do levels 4-9 (with more of them).
    const Bytes bytes = sample();
    const int64_t low = code(bytes, 1, 40).peak;
    const int64_t high = code(bytes, 4, 40).peak;
    for (int level : {2, 3}) EXPECT_EQ(code(bytes, level, 40).peak, low) << "level " << level;
    for (int level : {5, 9}) EXPECT_EQ(code(bytes, level, 40).peak, high) << "level " << level;
}

// The fixed tables scale too (the estimators' rows, the mixers' weight sets,
// the counter tables): a model set of level 5 that has met text, an image
// and a JPEG (about 25 MB of fixed tables at full size) stays near a
// megabyte.
TEST(ScaledTables, TheFixedTablesScaleToo) {
    const Bytes bytes = sample();
    const int64_t full = code(bytes, 5, 0).peak;
    const int64_t scaled = code(bytes, 5, 10).peak;
    EXPECT_LT(scaled, int64_t{2} << 20) << "full size: " << full << " bytes";
}

}  // namespace
}  // namespace vorlix
