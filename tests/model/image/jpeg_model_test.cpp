// SPDX-License-Identifier: MIT
// JpegModel: which images it follows, which bytes it claims, what its
// decoder books for every coefficient, and that no malformed image can make
// it misbehave. Real files from the corpus are checked against a plain
// segment walk of the same files; the exact bookkeeping is checked on a
// small hand-built image whose every coefficient byte is known.
#include "model/image/jpeg_model.hpp"

#include <random>

#include "jpeg_test_support.hpp"

namespace vorlix::jpeg_test {
namespace {

// ---------------------------------------------------------------------------
// Real files

struct RealFile {
    const char* name;
    bool followed;  // what the segment walk below must also find
};

class JpegRealFileTest : public ::testing::TestWithParam<RealFile> {};

// Every file is coded from the start of the stream and compared with what
// a JPEG reader finds in it: an image is followed when SOI is directly
// followed by APPn and a SOF0 frame precedes the first scan; the bytes from
// the SOS marker's length to the byte after the marker that ends the first
// scan are claimed; a correct decoder books exactly one 64-byte block per
// coded block of the frame.
TEST_P(JpegRealFileTest, FollowsTheFirstScanOfBaselineImages) {
    const Bytes file = read_corpus(GetParam().name);
    ASSERT_GT(file.size(), 1000u);
    const FileMarkers m = find_markers(file);

    JpegHarness h;
    h.feed(file);
    h.feed(Bytes(4, 'x'));  // bytes after the image, so the end is observable

    const bool followed = m.soi_app && m.sof0 && m.first_sos && *m.sof0 < *m.first_sos;
    ASSERT_EQ(followed, GetParam().followed);
    const std::string expected_message =
        followed ? "JPEG " + std::to_string(m.width) + "x" + std::to_string(m.height) + " " : "";
    EXPECT_EQ(h.messages(), expected_message);

    const ClaimSummary c = claims(h.calls());
    if (!m.soi_app) {
        EXPECT_TRUE(c.ranges.empty());
        EXPECT_FALSE(h.model().predictor_built()) << "no prediction, so its tables are never built";
        return;
    }
    ASSERT_TRUE(m.first_sos && m.scan_end);
    ASSERT_EQ(c.ranges.size(), 1u);
    EXPECT_EQ(c.ranges[0].first, *m.first_sos + 5);  // the SOS marker and its length are complete
    EXPECT_EQ(c.ranges[0].second, *m.scan_end + 2);  // the byte after the ending marker
    // Only the byte after the ending marker goes without an input.
    EXPECT_EQ(c.calls_without_input, 8);
    EXPECT_EQ(h.model().state(), JpegState::IDLE);

    if (followed) {
        const JpegDecoderState& d = h.model().decoder();
        EXPECT_EQ(d.coefficient_count, static_cast<uint32_t>(m.mcus) * static_cast<uint32_t>(m.mcu_blocks) * 64u);
        EXPECT_EQ(d.mcu_position, 0);
        EXPECT_EQ(d.mcu_column, 0);
        EXPECT_EQ(d.mcu_size, 64 * m.mcu_blocks);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, JpegRealFileTest,
                         ::testing::Values(RealFile{"image/flower.jpg", true}, RealFile{"image/flower2.jpg", true},
                                           RealFile{"image/diagram.jpg", true},
                                           RealFile{"image/restart_markers.jpg", true},
                                           // SOI is followed by DQT, not APPn, and the frame is SOF2.
                                           RealFile{"image/progressive.jpg", false},
                                           // Junk after a COM segment; a 0xFF 0x00 among the header markers.
                                           RealFile{"bad/junk_header.jpg", true},
                                           RealFile{"bad/ff00_header.jpg", true}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return n;
                         });

// Images inside other data are found from the bytes alone, one after the
// other, each announced once.
TEST(JpegModelTest, FindsImagesEmbeddedInText) {
    const Bytes text1 = read_corpus("text/calgary/paper5");
    const Bytes text2 = read_corpus("text/calgary/paper4");
    const Bytes jpeg1 = read_corpus("image/flower.jpg");
    const Bytes jpeg2 = read_corpus("image/flower2.jpg");
    Bytes stream = text1;
    const size_t at1 = stream.size();
    append(stream, jpeg1);
    append(stream, text2);
    const size_t at2 = stream.size();
    append(stream, jpeg2);
    append(stream, text1);

    JpegHarness h;
    h.feed(stream);
    EXPECT_EQ(h.messages(), "JPEG 480x360 JPEG 300x225 ");

    const FileMarkers m1 = find_markers(stream, at1);
    const FileMarkers m2 = find_markers(stream, at2);
    const ClaimSummary c = claims(h.calls());
    ASSERT_EQ(c.ranges.size(), 2u);
    EXPECT_EQ(c.ranges[0], std::make_pair(static_cast<uint32_t>(*m1.first_sos + 5), static_cast<uint32_t>(*m1.scan_end + 2)));
    EXPECT_EQ(c.ranges[1], std::make_pair(static_cast<uint32_t>(*m2.first_sos + 5), static_cast<uint32_t>(*m2.scan_end + 2)));
    EXPECT_EQ(h.model().decoder().coefficient_count, static_cast<uint32_t>(m2.mcus * m2.mcu_blocks * 64));
}

// ---------------------------------------------------------------------------
// A hand-built image: one component, 3 x 1 blocks (24 x 8 pixels), a
// restart marker after the second MCU, and codes chosen to exercise every
// kind of coefficient byte, a stuffed 0xFF and a block full without EOB.

const JpegBuilder::Table kDcTable{0, 0, {0, 3, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 3, 5, 8}};
const JpegBuilder::Table kAcTable{
    1, 0, {0, 2, 1, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x01, 0x00, 0x02, 0x11, 0x21, 0x08, 0xF0, 0xD1}};

struct Fixture {
    bool app0 = true;  // SOI directly followed by APPn
    bool dht = true;
    int frame_code = 0xC0;
    int width = 24;
    std::vector<JpegBuilder::Component> components = {{1, 0x11}};
    std::vector<std::pair<int, int>> selectors = {{1, 0x00}};
    std::vector<JpegBuilder::Table> tables = {kDcTable, kAcTable};
    Bytes dht_trailer;           // bytes appended to the DHT segment
    int empty_dht_before = 0;    // empty DHT segments before the real one
    int empty_dht_after = 0;
    bool thumbnail = false;      // an APP1 holding a complete small JPEG
    bool broken_code = false;    // scan data that matches no code
    bool second_scan = false;    // a second SOS instead of EOI
};

void write_blocks(JpegBuilder& b) {
    // Block 0: DC +5; AC -3; run 2 then 1; 16 zeros; run 1 then -1; EOB.
    b.symbol(0, 0, 3, 3, 5);
    b.symbol(1, 0, 0x02, 2, -3).symbol(1, 0, 0x21, 1, 1).symbol(1, 0, 0xF0).symbol(1, 0, 0x11, 1, -1);
    b.symbol(1, 0, 0x00);
    // Block 1: DC -20; AC 255 (eight 1-bits: a stuffed 0xFF); 48 zeros; run
    // 13 then -1 at zigzag 63, so the block ends without EOB.
    b.symbol(0, 0, 5, 5, -20);
    b.symbol(1, 0, 0x08, 8, 255).symbol(1, 0, 0xF0).symbol(1, 0, 0xF0).symbol(1, 0, 0xF0);
    b.symbol(1, 0, 0xD1, 1, -1);
    b.end_entropy(0xD0);
    // Block 2, after the restart: DC +1 (from 0 again); EOB.
    b.symbol(0, 0, 1, 1, 1).symbol(1, 0, 0x00);
}

JpegBuilder build(const Fixture& f) {
    JpegBuilder b;
    b.soi();
    if (f.app0) b.app0();
    if (f.thumbnail) {
        JpegBuilder t;
        t.soi().app0().frame(0xC0, 8, 8, {{1, 0x11}}).dht({kDcTable, kAcTable}).sos({{1, 0x00}});
        t.symbol(0, 0, 0).symbol(1, 0, 0x00).end_entropy(0xD9);
        Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
        append(payload, t.bytes());
        b.segment(0xE1, payload);
    }
    b.segment(0xDB, Bytes(65, 1));  // a quantisation table: not read
    b.frame(f.frame_code, f.width, 8, f.components);
    for (int i = 0; i < f.empty_dht_before; ++i) b.segment(0xC4, {});
    if (f.dht) {
        b.dht(f.tables, f.dht_trailer);
    } else {
        b.learn(f.tables);  // the scan is coded with them all the same
    }
    for (int i = 0; i < f.empty_dht_after; ++i) b.segment(0xC4, {});
    b.segment(0xDD, {0, 2});  // restart interval: not read
    b.sos(f.selectors);
    if (f.broken_code) {
        b.bits(0xFFFFFF, 24);  // stuffed: FF 00 FF 00 FF 00
    } else {
        write_blocks(b);
    }
    if (f.second_scan) {
        b.pad();
        b.sos(f.selectors);
        write_blocks(b);
    }
    b.end_entropy(0xD9);
    b.raw({'a', 'b', 'c'});
    return b;
}

// Bytes of the run of r zeros of an AC symbol of size s, in writing order.
Bytes run_bytes(int r, int s) {
    Bytes out;
    for (int j = r; j >= 1; --j) out.push_back(static_cast<uint8_t>(16 * j + s));
    return out;
}

TEST(JpegModelTest, BooksEveryCoefficientOfAHandBuiltImage) {
    const JpegBuilder b = build(Fixture{});
    const Bytes& image = b.bytes();
    // The fixture must hold a stuffed 0xFF in its scan, or the test loses its point.
    bool stuffed = false;
    for (size_t i = b.scan_start(); i + 1 < b.position(0xD0); ++i) stuffed |= image[i] == 0xFF && image[i + 1] == 0;
    ASSERT_TRUE(stuffed);

    JpegHarness h;
    h.feed(image);
    EXPECT_EQ(h.messages(), "JPEG 24x8 ");

    Bytes expected;
    // Block 0. DC: (5 + 1023) >> 3. AC -3: size 2, extra bits 00.
    append(expected, {128, 16 * 2 + 12 + 0});
    append(expected, run_bytes(2, 1));
    expected.push_back(16 * 1 + 12 + 2);  // value 1: its extra bit, then a 0
    append(expected, run_bytes(15, 0));
    expected.push_back(12);  // the sixteenth zero of 0xF0
    append(expected, run_bytes(1, 1));
    expected.push_back(16 * 1 + 12 + 0);  // value -1: extra bit 0
    expected.resize(64, 0);               // end of block
    // Block 1. DC: 5 - 20 = -15, (-15 + 1023) >> 3. AC 255: size 8, top bits 11.
    append(expected, {126, 16 * 8 + 12 + 3});
    for (int i = 0; i < 3; ++i) {
        append(expected, run_bytes(15, 0));
        expected.push_back(12);
    }
    append(expected, run_bytes(13, 1));
    expected.push_back(16 * 1 + 12 + 0);
    ASSERT_EQ(expected.size(), 128u) << "block 1 fills its 64 positions without EOB";
    // Block 2 after the restart marker: the DC prediction starts from 0.
    expected.push_back(128);
    expected.resize(192, 0);

    const JpegDecoderState& d = h.model().decoder();
    ASSERT_EQ(d.coefficient_count, 192u);
    Bytes booked(d.coefficient_history.data(), d.coefficient_history.data() + 192);
    EXPECT_EQ(booked, expected);
    EXPECT_EQ(d.last_dc, 1);
    EXPECT_EQ(d.mcu_size, 64);
    EXPECT_EQ(d.mcus_per_row, 3);
    EXPECT_EQ(d.mcu_column, 0) << "three MCUs make one full row";
    EXPECT_EQ(d.mcu_position, 0);
    // The last three symbols: DC of block 2 (size 1), then EOB.
    EXPECT_EQ(d.run_size_history[0], 0x00);
    EXPECT_EQ(d.run_size_history[1], 1);
    EXPECT_EQ(d.run_size_history[2], 0xD1);
    EXPECT_EQ(d.size_sum, 1);
    EXPECT_EQ(d.size_sum_history[0], 5 + 8 + 1);
    EXPECT_EQ(d.size_sum_history[1], 3 + 2 + 1 + 1);
}

// How each kind of header or scan fault shows: where the claimed bytes end,
// how many claimed calls go without an input, and whether the image was
// announced. Ending at the scan setup claims the SOS header and the first
// scan byte, whose first bit is predicted before the setup runs.
enum class End { NotFollowed, AtScanEnd, AtSetup, InScan };

struct Variant {
    const char* name;
    Fixture fixture;
    End end;
    bool announced;
    int calls_without_input;
    size_t end_offset = 0;  // InScan: the byte (from the scan start) in which decoding fails
};

JpegBuilder::Table table_with_id(JpegBuilder::Table t, int id) {
    t.id = id;
    return t;
}

std::vector<JpegBuilder::Table> tables(int count) {
    std::vector<JpegBuilder::Table> out = {kDcTable, kAcTable};
    for (int i = 2; i < count; ++i) out.push_back(table_with_id(i % 2 ? kAcTable : kDcTable, (i / 2) % 4));
    return out;
}

Fixture with(void (*change)(Fixture&)) {
    Fixture f;
    change(f);
    return f;
}

const Variant kVariants[] = {
    {"valid", Fixture{}, End::AtScanEnd, true, 8},
    {"soi_then_dqt", with([](Fixture& f) { f.app0 = false; }), End::NotFollowed, false, 0},
    {"no_dht", with([](Fixture& f) { f.dht = false; }), End::AtSetup, false, 7},
    // Claimed, but without SOF0 nothing is decoded; the setup bit has no input.
    {"progressive_frame", with([](Fixture& f) { f.frame_code = 0xC2; }), End::AtScanEnd, false, 9},
    {"nine_tables_in_a_segment", with([](Fixture& f) { f.tables = tables(9); }), End::AtScanEnd, true, 8},
    {"ten_tables_in_a_segment", with([](Fixture& f) { f.tables = tables(10); }), End::AtSetup, false, 7},
    {"table_class_2", with([](Fixture& f) { f.tables.push_back(table_with_id(kDcTable, 0)); f.tables.back().table_class = 2; }),
     End::AtSetup, false, 7},
    {"table_id_4", with([](Fixture& f) { f.tables.push_back(table_with_id(kDcTable, 4)); }), End::AtSetup, false, 7},
    {"dht_with_trailing_byte", with([](Fixture& f) { f.dht_trailer = {0}; }), End::AtSetup, false, 7},
    {"eight_empty_dht_after", with([](Fixture& f) { f.empty_dht_after = 8; }), End::AtScanEnd, true, 8},
    // The ninth DHT is not recorded: no code is known, so the 17th bit fails.
    {"eight_empty_dht_before", with([](Fixture& f) { f.empty_dht_before = 8; }), End::InScan, true, 7, 2},
    {"sixteen_blocks_per_mcu",
     with([](Fixture& f) {
         f.components = {{1, 0x22}, {2, 0x22}, {3, 0x22}, {4, 0x22}};
         f.selectors = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
     }),
     End::AtSetup, false, 7},
    {"selector_matches_no_component", with([](Fixture& f) { f.selectors = {{7, 0}}; }), End::AtSetup, false, 7},
    {"scan_table_id_4", with([](Fixture& f) { f.selectors = {{1, 0x04}}; }), End::AtSetup, false, 7},
    {"zero_sampling", with([](Fixture& f) { f.components = {{1, 0x10}}; }), End::AtSetup, false, 7},
    // Three stuffed 0xFF: 16 one-bits match no code; the 17th ends the image.
    {"invalid_code", with([](Fixture& f) { f.broken_code = true; }), End::InScan, true, 7, 4},
    {"thumbnail_in_app1", with([](Fixture& f) { f.thumbnail = true; }), End::AtScanEnd, true, 8},
    {"width_0", with([](Fixture& f) { f.width = 0; }), End::AtScanEnd, true, 8},
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }
void PrintTo(const RealFile& f, std::ostream* os) { *os << f.name; }

class JpegVariantTest : public ::testing::TestWithParam<Variant> {};

TEST_P(JpegVariantTest, EndsWhereTheFaultIs) {
    const Variant& v = GetParam();
    const JpegBuilder b = build(v.fixture);
    JpegHarness h;
    h.feed(b.bytes());

    const std::string width = std::to_string(v.fixture.width);
    EXPECT_EQ(h.messages(), v.announced ? "JPEG " + width + "x8 " : "");
    const ClaimSummary c = claims(h.calls());
    if (v.end == End::NotFollowed) {
        EXPECT_TRUE(c.ranges.empty());
        return;
    }
    ASSERT_EQ(c.ranges.size(), 1u);
    const size_t sos = b.position(0xDA);
    // A SOS inside the thumbnail is skipped with its APP1 segment.
    EXPECT_EQ(c.ranges[0].first, sos + 5);
    size_t last = 0;
    switch (v.end) {
    case End::AtScanEnd: last = b.position(0xD9) + 2; break;
    case End::AtSetup: last = b.scan_start(); break;
    case End::InScan: last = b.scan_start() + v.end_offset; break;
    case End::NotFollowed: break;
    }
    EXPECT_EQ(c.ranges[0].second, last);
    EXPECT_EQ(c.calls_without_input, v.calls_without_input);
    EXPECT_EQ(h.model().state(), JpegState::IDLE);
}

INSTANTIATE_TEST_SUITE_P(Faults, JpegVariantTest, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegModelTest, SecondScanEndsTheImage) {
    Fixture f;
    f.second_scan = true;
    const JpegBuilder b = build(f);
    JpegHarness h;
    h.feed(b.bytes());
    EXPECT_EQ(h.messages(), "JPEG 24x8 ");
    const ClaimSummary c = claims(h.calls());
    ASSERT_EQ(c.ranges.size(), 1u);
    EXPECT_EQ(c.ranges[0].first, b.position(0xDA, 0) + 5);
    EXPECT_EQ(c.ranges[0].second, b.position(0xDA, 1) + 2);
    EXPECT_EQ(h.model().decoder().coefficient_count, 192u);
}

// After an image, the model follows the next one; a fault in one image
// does not leak into the next.
TEST(JpegModelTest, FollowsImagesOneAfterAnother) {
    Fixture broken;
    broken.broken_code = true;
    Bytes stream = build(Fixture{}).bytes();
    append(stream, build(broken).bytes());
    const size_t third = stream.size();
    append(stream, build(Fixture{}).bytes());

    JpegHarness h;
    h.feed(stream);
    EXPECT_EQ(h.messages(), "JPEG 24x8 JPEG 24x8 JPEG 24x8 ");
    EXPECT_EQ(claims(h.calls()).ranges.size(), 3u);
    const JpegDecoderState& d = h.model().decoder();
    EXPECT_EQ(d.coefficient_count, 192u);
    EXPECT_EQ(claims(h.calls()).ranges[2].first, third + build(Fixture{}).position(0xDA) + 5);
}

// ---------------------------------------------------------------------------
// Malformed input: whatever the bytes, the model answers consistently, adds
// at most one input, and never reads or writes outside its tables (run
// this under the sanitizers).

void mutate(Bytes& bytes, std::mt19937& random, size_t focus_end) {
    const int count = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
        const size_t limit = random() % 2 ? focus_end : bytes.size();
        const size_t at = 4 + random() % (limit - 4);
        switch (random() % 4) {
        case 0: bytes[at] = static_cast<uint8_t>(random()); break;
        case 1: bytes[at] = 0xFF; break;
        case 2: bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        default: bytes.resize(std::max<size_t>(at, 8)); return;  // truncated
        }
    }
}

TEST(JpegModelTest, SurvivesMutatedImages) {
    std::mt19937 random(12345);
    const JpegBuilder fixture = build(Fixture{});
    const Bytes real = read_corpus("image/flower.jpg");
    const FileMarkers m = find_markers(real);
    // flower.jpg without its long Exif segment, cut 600 bytes into the scan.
    Bytes small(real.begin(), real.begin() + 0x14);
    small.insert(small.end(), real.begin() + 0x1e14, real.begin() + static_cast<long>(m.scan_start + 600));
    append(small, {0xFF, 0xD9});

    JpegHarness h;
    for (int i = 0; i < 400; ++i) {
        Bytes bytes = i % 8 == 7 ? small : fixture.bytes();
        mutate(bytes, random, i % 8 == 7 ? small.size() - 500 : fixture.scan_start() + 8);
        h.feed(bytes);
        h.feed(Bytes(3, 0));
    }
    h.feed(fixture.bytes());
    summarise(h.calls());  // checks the per-call rules
}

}  // namespace
}  // namespace vorlix::jpeg_test
