// SPDX-License-Identifier: MIT
// Writing and reading the trailer. The reader believes nothing before the
// footer's length is in range and the trailer's checksum holds; then each
// record is read into one fixed buffer and checked field by field.
#include "driver/archive_trailer.hpp"

#include <sys/types.h>

#include <cstring>

#include "core/fatal_error.hpp"
#include "driver/content_checksum.hpp"

namespace vorlix {

namespace {

// The smallest archive before a trailer: "vorlix -N", CR LF, 0x1A.
constexpr int64_t kSmallestData = 12;
// FF FF FF, the version byte and the footer make 28 bytes, with no record counted. A trailer that
// short passes the length test in read_trailer() and is turned down later for lacking a DATA
// record.
constexpr int64_t kSmallestTrailer = 3 + 1 + kTrailerFooterSize;
// Flags, seconds, nanoseconds and mode come to 17 bytes. FILE and DIRECTORY payloads both start
// with them, so a file's checksum or a directory's name begins at offset 17.
constexpr uint32_t kAttributesSize = 1 + 8 + 4 + 4;
constexpr uint32_t kDataPayload = 16;
constexpr uint32_t kFilePayload = kAttributesSize + 8;

// Appends the low `bytes` bytes of the value, highest first: 0x0102 in 2 bytes gives 01, then 02.
void put_be(std::string& out, uint64_t value, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
}

uint64_t get_be(const uint8_t* in, int bytes) {
    uint64_t value = 0;
    for (int k = 0; k < bytes; ++k) value = (value << 8) | in[k];
    return value;
}

// The field order and widths must match the offsets 0, 1, 9 and 13 in get_attributes().
void put_attributes(std::string& out, const EntryAttributes& a) {
    out.push_back(static_cast<char>(a.flags));
    put_be(out, static_cast<uint64_t>(a.seconds), 8);
    put_be(out, a.nanoseconds, 4);
    put_be(out, a.mode, 4);
}

// Null when the fields are in range.
const char* get_attributes(const uint8_t* in, EntryAttributes& a) {
    // Flag bits other than these two are dropped rather than refused.
    a.flags = in[0] & (EntryAttributes::kHasTime | EntryAttributes::kHasMode);
    a.seconds = static_cast<int64_t>(get_be(in + 1, 8));
    a.nanoseconds = static_cast<uint32_t>(get_be(in + 9, 4));
    a.mode = static_cast<uint32_t>(get_be(in + 13, 4));
    if (a.nanoseconds >= 1000000000u) return "a time's nanoseconds out of range";
    if (a.mode > 07777u) return "permission bits out of range";
    return nullptr;
}

// The stored length counts the payload alone, not the five bytes of tag and length before it.
void put_record(std::string& out, TrailerTag tag, const std::string& payload) {
    out.push_back(static_cast<char>(tag));
    put_be(out, payload.size(), 4);
    out += payload;
}

bool read_exactly(ByteSource& in, uint8_t* bytes, size_t count) { return in.read(bytes, count) == count; }

bool valid_name(const uint8_t* name, size_t length) {
    if (length == 0 || length > kTrailerMaxNameLength) return false;
    for (size_t k = 0; k < length; ++k)
        if (name[k] == 0 || name[k] == '\r' || name[k] == '\n' || name[k] == '\t' || name[k] == 0x1A) return false;
    return true;
}

// Starts from a fresh Trailer, so records parsed before the fault are not handed out. Only the
// pointer is kept, so `what` must outlive the result; string literals do.
Trailer damaged(const char* what) {
    Trailer t;
    t.state = Trailer::State::DAMAGED;
    t.damage = what;
    return t;
}

}  // namespace

void TrailerWriter::write(std::FILE* archive, int64_t data_length, uint64_t data_checksum) const {
    ByteSink sink(file_sink(archive));
    write(sink, data_length, data_checksum);
    sink.flush();
}

void TrailerWriter::write(ByteSink& archive, int64_t data_length, uint64_t data_checksum) const {
    // The trailer is built in memory first because the footer needs its full length and a checksum
    // over its finished bytes.
    std::string t = "\xff\xff\xff";
    t.push_back(static_cast<char>(kTrailerVersion));
    std::string payload;
    put_be(payload, static_cast<uint64_t>(data_length), 8);
    put_be(payload, data_checksum, 8);
    put_record(t, TrailerTag::DATA, payload);
    for (const TrailerFile& f : files_) {
        payload.clear();
        put_attributes(payload, f.attributes);
        put_be(payload, f.checksum, 8);
        put_record(t, TrailerTag::FILE, payload);
    }
    for (const TrailerDirectory& d : directories_) {
        payload.clear();
        put_attributes(payload, d.attributes);
        payload += d.name;
        put_record(t, TrailerTag::DIRECTORY, payload);
    }
    // The size is taken before these 8 bytes are appended, so the whole footer is added to it.
    // With a DATA record alone, 4 + 21 bytes are there and the length is 49.
    put_be(t, t.size() + kTrailerFooterSize, 8);
    ContentChecksum crc;
    // The checksum covers the length field just appended, but not itself or the magic: 33 of the
    // 49 bytes in that example.
    crc.add(reinterpret_cast<const uint8_t*>(t.data()), t.size());
    put_be(t, crc.value(), 8);
    t.append(kTrailerMagic, sizeof kTrailerMagic);
    archive.write(reinterpret_cast<const uint8_t*>(t.data()), t.size());
}

Trailer read_trailer(std::FILE* archive) {
    ByteSource source(file_source(archive), static_cast<int64_t>(ftello(archive)));
    return read_trailer(source);
}

Trailer read_trailer(ByteSource& archive) {
    const int64_t size = archive.size();
    if (size < kTrailerFooterSize) return Trailer{};
    uint8_t footer[kTrailerFooterSize];
    if (!archive.seek(size - kTrailerFooterSize) || !read_exactly(archive, footer, sizeof footer))
        return Trailer{};
    // Up to here a failure means ABSENT, a bare archive. Once the magic matches, whatever fails is
    // reported as DAMAGED.
    if (std::memcmp(footer + 16, kTrailerMagic, sizeof kTrailerMagic) != 0) return Trailer{};

    const uint64_t length = get_be(footer, 8);
    // The upper bound leaves room for the smallest header, so `start` below is at least 12. The
    // size is at least 24 here, so the subtraction cannot go negative before the cast.
    if (length < static_cast<uint64_t>(kSmallestTrailer) || length > static_cast<uint64_t>(size - kSmallestData))
        return damaged("its length is out of range");
    const int64_t start = size - static_cast<int64_t>(length);
    uint64_t crc = 0;
    // Leaving out the last 16 bytes, checksum and magic, gives the same range the writer summed.
    if (!archive.seek(start) || !checksum_of_stream(archive, static_cast<int64_t>(length) - 16, crc))
        return damaged("it cannot be read");
    if (crc != get_be(footer + 8, 8)) return damaged("its checksum differs");

    uint8_t lead[4];
    // Summing moved the source to the checksum field, so it must go back to the trailer's start.
    if (!archive.seek(start) || !read_exactly(archive, lead, 4)) return damaged("it cannot be read");
    if (lead[0] != 0xFF || lead[1] != 0xFF || lead[2] != 0xFF) return damaged("it does not begin with FF FF FF");
    Trailer t;
    t.version = lead[3];
    t.data_length = start;
    if (t.version == 0) return damaged("its version is 0");
    // The records are not parsed for another version; the caller gets only the version and
    // data_length, both covered by the checksum that held.
    if (t.version != kTrailerVersion) {
        t.state = Trailer::State::LATER_VERSION;
        return t;
    }

    bool have_data = false;
    // `at` follows the source's position by hand, and `end` is where the footer starts, so no
    // record can reach into the footer.
    int64_t at = start + 4;
    const int64_t end = size - kTrailerFooterSize;
    uint8_t record[kAttributesSize + kTrailerMaxNameLength];
    while (at < end) {
        uint8_t head[5];
        if (end - at < 5 || !read_exactly(archive, head, 5)) return damaged("a record overruns it");
        const uint32_t payload = static_cast<uint32_t>(get_be(head + 1, 4));
        at += 5;
        // The length is compared with what remains, not added to `at` first. It was read as 32
        // bits and widens to a signed 64-bit value here.
        if (payload > end - at) return damaged("a record overruns it");
        const auto tag = static_cast<TrailerTag>(head[0]);
        const bool known = tag == TrailerTag::DATA || tag == TrailerTag::FILE || tag == TrailerTag::DIRECTORY;
        if (!known) {
            // A record of a later version: skipped.
            if (!archive.seek(archive.position() + payload)) return damaged("it cannot be read");
            at += payload;
            continue;
        }
        // This also bounds the read into `record`: the longest payload accepted is 17 + 4096
        // bytes, exactly its size. A directory needs at least one byte of name.
        const bool fits = tag == TrailerTag::DATA        ? payload == kDataPayload
                          : tag == TrailerTag::FILE      ? payload == kFilePayload
                                                         : payload > kAttributesSize &&
                                                          payload <= kAttributesSize + kTrailerMaxNameLength;
        if (!fits) return damaged("a record has the wrong length");
        if (!read_exactly(archive, record, payload)) return damaged("it cannot be read");
        at += payload;
        if (tag == TrailerTag::DATA) {
            // The DATA record may stand anywhere among the records, but only once.
            if (have_data) return damaged("it has two data records");
            have_data = true;
            // The length in the record must agree with the one worked out from the footer, which
            // gave `start`.
            if (get_be(record, 8) != static_cast<uint64_t>(start)) return damaged("its data length differs from the archive's");
            t.data_checksum = get_be(record + 8, 8);
            continue;
        }
        EntryAttributes attributes;
        if (const char* wrong = get_attributes(record, attributes)) return damaged(wrong);
        if (tag == TrailerTag::FILE) {
            // Files keep the order of their records, since nothing in a record names its file.
            t.files.push_back({get_be(record + kAttributesSize, 8), attributes});
        } else {
            const uint8_t* name = record + kAttributesSize;
            const size_t name_length = payload - kAttributesSize;
            if (!valid_name(name, name_length)) return damaged("a directory name holds a byte no name can hold");
            t.directories.push_back({std::string(reinterpret_cast<const char*>(name), name_length), attributes});
        }
    }
    // Each step was checked against `end`, so the loop stops exactly at the footer. An empty
    // record area also ends here.
    if (!have_data) return damaged("it has no data record");
    t.state = Trailer::State::VALID;
    return t;
}

}  // namespace vorlix
