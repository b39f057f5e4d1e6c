// SPDX-License-Identifier: MIT
// The archive trailer: what the writer puts after the coded data comes back
// field for field; the reader finds no trailer in a bare archive, and takes
// nothing from one that is damaged or crafted: a changed byte anywhere, a
// length that points outside the file, records that overrun it, fields out
// of range. A record of a tag it does not know is skipped; a later version
// is said to be one.
#include "driver/archive_trailer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/console.hpp"
#include "driver/content_checksum.hpp"
#include "driver/memory_files.hpp"
#include "support/temporary_stream.hpp"

namespace vorlix {
namespace {

// A small archive body of 23 bytes, opened by a header line and holding text as well as raw bytes.
// The tests that build a data record by hand take the length for it from kData.size(), so a change
// here carries through to them.
const std::string kData = "vorlix -1\r\n3\tabc\r\n\x1a\x12\x34\x56\x78";

// Appends the low `bytes` bytes of value, highest first: put_be(out, 27, 8) adds seven zero bytes
// and then 0x1b. Higher bits are dropped, so the caller picks a width that holds the value.
void put_be(std::string& out, uint64_t value, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
}

// Builds the 17 bytes that open file and directory payloads: flags (1), seconds (8), nanoseconds
// (4), mode (4). Negative seconds go out as two's complement. No range is checked, so that a test
// can put in values the reader has to refuse.
std::string attributes(uint8_t flags, int64_t seconds, uint32_t nanoseconds, uint32_t mode) {
    std::string a(1, static_cast<char>(flags));
    put_be(a, static_cast<uint64_t>(seconds), 8);
    put_be(a, nanoseconds, 4);
    put_be(a, mode, 4);
    return a;
}

// The head takes 5 bytes: the tag and a 4-byte length that counts the payload alone.
std::string record(int tag, const std::string& payload) {
    std::string r(1, static_cast<char>(tag));
    put_be(r, payload.size(), 4);
    return r + payload;
}

std::string data_record(uint64_t length, uint64_t checksum) {
    std::string p;
    put_be(p, length, 8);
    put_be(p, checksum, 8);
    return record(1, p);
}

// With 17 bytes of attributes the payload comes to 25 bytes, the length that the cases below
// exceed or overstate by one.
std::string file_record(uint64_t checksum, const std::string& attrs) {
    std::string p = attrs;
    put_be(p, checksum, 8);
    return record(2, p);
}

// FF FF FF, the version, the records, and a footer with the right length
// and checksum: a trailer that passes every check but those of its records.
std::string sealed(const std::string& records, int version = 1) {
    std::string t = "\xff\xff\xff" + std::string(1, static_cast<char>(version)) + records;
    // The length spans the whole trailer, so 24 is added for the footer: 8 bytes of length, 8 of
    // checksum, 8 of magic. With one data record that is 4 + 21 + 24 = 49. It must be appended
    // before the checksum is taken, which covers it.
    put_be(t, t.size() + 24, 8);
    ContentChecksum crc;
    crc.add(reinterpret_cast<const uint8_t*>(t.data()), t.size());
    put_be(t, crc.value(), 8);
    return t + "vorlixTR";
}

Trailer read_from(const std::string& archive) {
    // The span refers to the string's own bytes, so the archive has to stay alive while the
    // trailer is read.
    ByteSource source(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(archive.data()), archive.size()));
    return read_trailer(source);
}

std::string written(const TrailerWriter& writer, const std::string& data, uint64_t checksum) {
    OpenFile f(::vorlix::testing::temporary_stream());
    std::fwrite(data.data(), 1, data.size(), f.get());
    // The writer is told where the data ends, and the stream already stands there because the data
    // was written first.
    writer.write(f.get(), static_cast<int64_t>(data.size()), checksum);
    std::fflush(f.get());
    // The position after the last write is the size of the file. It has to be taken before the
    // rewind, which also permits the change from writing to reading.
    std::string all(static_cast<size_t>(std::ftell(f.get())), '\0');
    std::rewind(f.get());
    EXPECT_EQ(std::fread(all.data(), 1, all.size(), f.get()), all.size());
    return all;
}

TEST(ContentChecksum, IsTheCrc64OfXz) {
    // The check value of CRC-64/XZ.
    ContentChecksum whole;
    whole.add(reinterpret_cast<const uint8_t*>("123456789"), 9);
    EXPECT_EQ(whole.value(), 0x995DC9BBDF1939FAull);
    // With no input the initial and the final inversion of this CRC cancel out, which leaves 0.
    EXPECT_EQ(ContentChecksum().value(), 0u);
    // Byte by byte across the buffer's size, in blocks, and mixed: the same value.
    std::string long_text;
    // k * 131 alone would repeat after 256 bytes; adding k >> 7 shifts the pattern every 128
    // bytes, so misplaced blocks change the content.
    for (int k = 0; k < 10000; ++k) long_text.push_back(static_cast<char>(k * 131 + (k >> 7)));
    ContentChecksum bytes, block, mixed;
    for (char c : long_text) bytes.add(static_cast<uint8_t>(c));
    block.add(reinterpret_cast<const uint8_t*>(long_text.data()), long_text.size());
    for (size_t k = 0; k < 5000; ++k) mixed.add(static_cast<uint8_t>(long_text[k]));
    // The block follows 5000 single bytes, so bytes still held back from those must enter the
    // checksum ahead of it.
    mixed.add(reinterpret_cast<const uint8_t*>(long_text.data()) + 5000, long_text.size() - 5000);
    EXPECT_EQ(bytes.value(), block.value());
    EXPECT_EQ(mixed.value(), block.value());
    ContentChecksum other;
    // One flipped bit is enough, since a CRC detects any single-bit change. The text is altered
    // last because the sums above needed it intact.
    long_text[7777] ^= 1;
    other.add(reinterpret_cast<const uint8_t*>(long_text.data()), long_text.size());
    EXPECT_NE(other.value(), block.value());
}

TEST(ArchiveTrailer, WhatIsWrittenIsReadBack) {
    TrailerWriter writer;
    EntryAttributes a;
    a.flags = EntryAttributes::kHasTime | EntryAttributes::kHasMode;
    a.seconds = -86400 * 365;  // before 1970
    // The largest value below a full second, and the mode below has a bit above 0777, so both
    // fields are tried near the top of their range.
    a.nanoseconds = 999999999;
    a.mode = 04755;
    EntryAttributes none;
    writer.add_file(0x0123456789ABCDEFull, a);
    // Default attributes must come back with neither time nor mode, and a checksum of all ones
    // must not be taken for a missing one.
    writer.add_file(0xFFFFFFFFFFFFFFFFull, none);
    writer.add_directory("d/empty", a);
    const std::string archive = written(writer, kData, 42);
    ASSERT_EQ(archive.substr(0, kData.size() + 3), kData + "\xff\xff\xff");
    const Trailer t = read_from(archive);
    ASSERT_EQ(t.state, Trailer::State::VALID) << (t.damage ? t.damage : "");
    EXPECT_EQ(t.data_length, static_cast<int64_t>(kData.size()));
    EXPECT_EQ(t.data_checksum, 42u);
    ASSERT_EQ(t.files.size(), 2u);
    EXPECT_EQ(t.files[0].checksum, 0x0123456789ABCDEFull);
    EXPECT_EQ(t.files[0].attributes.seconds, a.seconds);
    EXPECT_EQ(t.files[0].attributes.nanoseconds, a.nanoseconds);
    EXPECT_EQ(t.files[0].attributes.mode, a.mode);
    EXPECT_EQ(t.files[0].attributes.flags, a.flags);
    EXPECT_EQ(t.files[1].checksum, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_FALSE(t.files[1].attributes.has_time());
    EXPECT_FALSE(t.files[1].attributes.has_mode());
    ASSERT_EQ(t.directories.size(), 1u);
    EXPECT_EQ(t.directories[0].name, "d/empty");
}

TEST(ArchiveTrailer, ABareArchiveHasNone) {
    // The magic alone has no room for a trailer, and the three FF bytes alone have no footer. Both
    // count as absent, not damaged.
    for (const std::string& bare : {kData, std::string(), std::string("vorlixTR"), kData + "\xff\xff\xff"})
        EXPECT_EQ(read_from(bare).state, Trailer::State::ABSENT) << bare.size();
}

// Every byte of a written trailer, changed: never a valid trailer.
TEST(ArchiveTrailer, EveryChangedByteIsFound) {
    TrailerWriter writer;
    EntryAttributes a;
    a.flags = EntryAttributes::kHasTime | EntryAttributes::kHasMode;
    a.seconds = 1700000000;
    a.mode = 0644;
    writer.add_file(7, a);
    writer.add_directory("e", a);
    const std::string archive = written(writer, kData, 9);
    // Starts behind the data, so the changes fall on the trailer alone.
    for (size_t at = kData.size(); at < archive.size(); ++at) {
        for (const int flip : {0x01, 0x80, 0xFF}) {
            std::string bad = archive;
            bad[at] = static_cast<char>(bad[at] ^ flip);
            const Trailer t = read_from(bad);
            EXPECT_NE(t.state, Trailer::State::VALID) << "byte " << at << " ^ " << flip;
            // Only a changed magic hides the trailer; anything else is reported.
            if (at < archive.size() - 8) {
                // This also fixes an order in the reader: version 1 ^ 0x80 is 129, yet the answer
                // must be DAMAGED and not LATER_VERSION, so the checksum has to be judged before
                // the version.
                EXPECT_EQ(t.state, Trailer::State::DAMAGED) << "byte " << at;
            }
        }
    }
}

TEST(ArchiveTrailer, CraftedTrailersAreRefusedOrSkippedAsTheyShouldBe) {
    const std::string data = data_record(kData.size(), 5);
    const std::string file = file_record(1, attributes(3, 10, 20, 0644));
    struct Case {
        const char* what;
        std::string trailer;
        Trailer::State state;
    };
    std::string huge_length = sealed(data);
    // Overwrites the 8 length bytes at the start of the footer with ones, which read as a signed
    // number would be -1.
    for (size_t k = huge_length.size() - 24; k < huge_length.size() - 16; ++k) huge_length[k] = '\xff';
    std::string short_length = sealed(data);
    // 0x1b is 27, one less than the 28 bytes of a trailer without records (4 in front, 24 of
    // footer). The explicit count of 8 keeps the zero bytes in the string.
    short_length.replace(short_length.size() - 24, 8, std::string("\0\0\0\0\0\0\0\x1b", 8));
    std::string overrun = record(2, std::string(25, '\0'));
    // Byte 4 is the lowest byte of the record's length: it now claims 26 bytes where 25 follow, so
    // the record reaches one byte into the footer. Sealing comes afterwards, so the checksum fits.
    overrun[4] = 26;
    // Apart from the two altered lengths, the trailers are sealed with a fitting length and
    // checksum, so the refusal must come from the version or the records. Several cases sit one
    // step past a limit: 15 bytes for 16, 26 for 25, 010000 for 07777.
    const std::vector<Case> cases = {
        {"sound", sealed(data + file), Trailer::State::VALID},
        {"an unknown tag is skipped", sealed(record(77, "later") + data + record(200, "") + file), Trailer::State::VALID},
        {"a later version", sealed("anything at all", 2), Trailer::State::LATER_VERSION},
        {"version 0", sealed(data, 0), Trailer::State::DAMAGED},
        {"no data record", sealed(file), Trailer::State::DAMAGED},
        {"two data records", sealed(data + data), Trailer::State::DAMAGED},
        {"data length of another archive", sealed(data_record(kData.size() + 1, 5)), Trailer::State::DAMAGED},
        {"data record too short", sealed(record(1, std::string(15, '\0'))), Trailer::State::DAMAGED},
        {"file record too long", sealed(data + record(2, std::string(26, '\0'))), Trailer::State::DAMAGED},
        {"a record overruns the trailer", sealed(data + overrun), Trailer::State::DAMAGED},
        {"a record head cut off", sealed(data + "\x02\0"), Trailer::State::DAMAGED},
        {"nanoseconds of 10^9", sealed(data + file_record(1, attributes(1, 0, 1000000000, 0))), Trailer::State::DAMAGED},
        {"mode beyond 07777", sealed(data + file_record(1, attributes(2, 0, 0, 010000))), Trailer::State::DAMAGED},
        {"directory without a name", sealed(data + record(3, attributes(0, 0, 0, 0))), Trailer::State::DAMAGED},
        {"directory name with a NUL", sealed(data + record(3, attributes(0, 0, 0, 0) + std::string("a\0b", 3))),
         Trailer::State::DAMAGED},
        {"directory name with LF", sealed(data + record(3, attributes(0, 0, 0, 0) + "a\nb")), Trailer::State::DAMAGED},
        {"directory name too long", sealed(data + record(3, attributes(0, 0, 0, 0) + std::string(4097, 'n'))),
         Trailer::State::DAMAGED},
        {"length beyond the file", huge_length, Trailer::State::DAMAGED},
        {"length below the smallest trailer", short_length, Trailer::State::DAMAGED},
    };
    for (const Case& c : cases) {
        const Trailer t = read_from(kData + c.trailer);
        EXPECT_EQ(t.state, c.state) << c.what << (t.damage ? std::string(": ") + t.damage : "");
        if (c.state == Trailer::State::DAMAGED) {
            EXPECT_NE(t.damage, nullptr) << c.what;
        }
        if (c.state == Trailer::State::VALID) {
            // Both valid cases hold one file record, so skipping unknown tags must neither lose it
            // nor count the unknown records as files.
            EXPECT_EQ(t.files.size(), 1u) << c.what;
            EXPECT_EQ(t.data_checksum, 5u) << c.what;
        }
    }
    // A trailer longer than the archive before it allows is refused too: no header fits.
    EXPECT_EQ(read_from(std::string("vorlix -1\r\n") + sealed(data_record(11, 0))).state, Trailer::State::DAMAGED);
}

}  // namespace
}  // namespace vorlix
