// SPDX-License-Identifier: MIT
// The byte streams: every byte once and in order across the blocks of a
// backend, positions and seeks inside and outside the block held, a failed
// read that a seek tries again, and a sink that keeps its first failure.
#include "core/byte_stream.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "support/temporary_stream.hpp"

namespace vorlix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The k / 256 term stops the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256 is
// 1. A block delivered twice, skipped or swapped with its neighbour therefore shows up in a
// comparison.
Bytes counting(size_t n) {
    Bytes b(n);
    for (size_t k = 0; k < n; ++k) b[k] = static_cast<std::uint8_t>(k * 7 + k / 256);
    return b;
}

// A backend over a vector that hands out at most `piece` bytes a read and
// can be told to fail reads from an offset on.
struct Backend {
    const Bytes* bytes;
    size_t piece;
    size_t at = 0;
    size_t fail_from = SIZE_MAX;
    // Both counters count calls, failed ones included, so a test can tell whether the source went
    // to the backend or answered from the block it holds.
    int reads = 0;
    int seeks = 0;

    static std::int64_t read(void* c, std::uint8_t* buffer, std::size_t capacity) {
        auto* b = static_cast<Backend*>(c);
        ++b->reads;
        if (b->at >= b->fail_from) {
            errno = EIO;
            return -1;
        }
        // The check above keeps fail_from - at above zero, so the unsigned subtraction cannot
        // wrap. A read that would cross fail_from is cut short there, and only the next one fails.
        // At the end of the vector n is 0, which is how the end of the data is reported.
        size_t n = std::min({b->bytes->size() - b->at, capacity, b->piece, b->fail_from - b->at});
        std::copy(b->bytes->begin() + static_cast<std::ptrdiff_t>(b->at),
                  b->bytes->begin() + static_cast<std::ptrdiff_t>(b->at + n), buffer);
        b->at += n;
        return static_cast<std::int64_t>(n);
    }
    static bool seek(void* c, std::int64_t offset) {
        auto* b = static_cast<Backend*>(c);
        ++b->seeks;
        // The offset just past the last byte is accepted, and a read from there returns 0.
        if (offset < 0 || static_cast<size_t>(offset) > b->bytes->size()) return false;
        b->at = static_cast<size_t>(offset);
        return true;
    }
    // The context is this object itself, so the Backend must outlive the source built on it. A
    // null seek function is what makes a source report that it is not seekable.
    SourceBackend backend(bool seekable) { return {this, &read, seekable ? &seek : nullptr, nullptr}; }
};

TEST(ByteSource, GivesEveryByteOnceAcrossBlocksThenEofForEver) {
    // An empty source, a single byte, exactly one full block, reads of 1000 bytes that do not line
    // up with block ends, and one byte per read.
    struct Case {
        size_t size;
        size_t piece;
    } cases[] = {{0, 1}, {1, 1}, {ByteSource::kBlockSize, ByteSource::kBlockSize},
                 {3 * ByteSource::kBlockSize + 5, 1000}, {100000, 1}};
    for (const Case& c : cases) {
        const Bytes data = counting(c.size);
        Backend b{&data, c.piece};
        ByteSource source(b.backend(false));
        Bytes got;
        // x has to be an int: the data holds 255 (byte 73 is 511 mod 256), and narrowed to a
        // signed char that byte would compare equal to EOF.
        for (int x; (x = source.get()) != EOF;) got.push_back(static_cast<std::uint8_t>(x));
        EXPECT_EQ(got, data) << c.size << " in pieces of " << c.piece;
        EXPECT_EQ(source.get(), EOF);
        EXPECT_EQ(source.position(), static_cast<std::int64_t>(c.size));
        EXPECT_EQ(source.error(), 0);
        EXPECT_FALSE(source.seekable());
    }
}

TEST(ByteSource, SeeksInsideTheBlockWithoutTheBackendAndOutsideThroughIt) {
    const Bytes data = counting(3 * ByteSource::kBlockSize);
    // With no limit on the piece, the first get() can fill a whole block, so offset 1000 is
    // already held when the next seek asks for it.
    Backend b{&data, SIZE_MAX};
    ByteSource source(b.backend(true), 0);
    ASSERT_EQ(source.get(), data[0]);
    ASSERT_TRUE(source.seek(1000));
    EXPECT_EQ(b.seeks, 0) << "inside the block held";
    EXPECT_EQ(source.get(), data[1000]);
    ASSERT_TRUE(source.seek(2 * ByteSource::kBlockSize + 3));
    EXPECT_EQ(b.seeks, 1);
    EXPECT_EQ(source.position(), static_cast<std::int64_t>(2 * ByteSource::kBlockSize + 3));
    EXPECT_EQ(source.get(), data[2 * ByteSource::kBlockSize + 3]);
    ASSERT_TRUE(source.seek(5));
    EXPECT_EQ(source.get(), data[5]);
    std::uint8_t buffer[10];
    EXPECT_EQ(source.read(buffer, sizeof buffer), sizeof buffer);
    // The get() above consumed byte 5, so the ten bytes read are 6 to 15.
    EXPECT_EQ(Bytes(buffer, buffer + 10), Bytes(data.begin() + 6, data.begin() + 16));
    EXPECT_FALSE(source.seek(-1));
}

TEST(ByteSource, AFailedReadEndsTheSourceUntilASeekTriesAgain) {
    const Bytes data = counting(5000);
    // Reads of 1000, 1000 and 500 bytes succeed, then every read at offset 2500 fails with EIO.
    Backend b{&data, 1000, 0, 2500};
    ByteSource source(b.backend(true));
    Bytes got;
    for (int x; (x = source.get()) != EOF;) got.push_back(static_cast<std::uint8_t>(x));
    EXPECT_EQ(got.size(), 2500u);
    EXPECT_EQ(source.error(), EIO);
    const int reads = b.reads;
    EXPECT_EQ(source.get(), EOF);
    EXPECT_EQ(b.reads, reads) << "no read after a failure";
    // Lifting the failure alone changes nothing for the source; it is the successful seek that
    // clears its error and lets it read again.
    b.fail_from = SIZE_MAX;
    ASSERT_TRUE(source.seek(2000));
    EXPECT_EQ(source.error(), 0);
    EXPECT_EQ(source.get(), data[2000]);
}

TEST(ByteSource, MemoryIsReadInPlaceWithItsStartOffset) {
    const Bytes data = counting(300);
    // The 300 bytes stand for offsets 1000 to 1299. Positions and seeks use those offsets, while
    // size() is the plain length of 300. Offset 999 lies before the start and 1301 beyond the end,
    // so both seeks are refused.
    ByteSource source(std::span<const std::uint8_t>(data), 1000);
    EXPECT_TRUE(source.seekable());
    EXPECT_EQ(source.size(), 300);
    EXPECT_EQ(source.position(), 1000);
    EXPECT_EQ(source.get(), data[0]);
    EXPECT_TRUE(source.seek(1299));
    EXPECT_EQ(source.get(), data[299]);
    EXPECT_EQ(source.get(), EOF);
    EXPECT_FALSE(source.seek(999));
    EXPECT_FALSE(source.seek(1301));
}

TEST(ByteSource, AFileIsReadWithTheFilesOffsets) {
    std::FILE* f = ::vorlix::testing::temporary_stream();
    ASSERT_NE(f, nullptr);
    const Bytes data = counting(200000);
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
    // C requires a positioning call between writing a stream and reading it. It also puts the file
    // where the second argument of the source says it stands.
    ASSERT_EQ(std::fseek(f, 70000, SEEK_SET), 0);
    {
        ByteSource source(file_source(f), 70000);
        // The size is that of the whole file, not of the part after 70000, and offsets before the
        // starting point can be reached too.
        EXPECT_EQ(source.size(), 200000);
        EXPECT_EQ(source.get(), data[70000]);
        ASSERT_TRUE(source.seek(10));
        EXPECT_EQ(source.get(), data[10]);
        ASSERT_TRUE(source.seek(199999));
        EXPECT_EQ(source.get(), data[199999]);
        EXPECT_EQ(source.get(), EOF);
    }
    std::fclose(f);
}

TEST(ByteSink, HandsOnEveryByteInOrderAndKeepsTheFirstFailure) {
    Bytes out;
    {
        ByteSink sink(vector_sink(out));
        const Bytes data = counting(3 * ByteSink::kBlockSize + 17);
        for (size_t k = 0; k < 1000; ++k) sink.put(data[k]);
        // The 1000 bytes put singly must reach the vector ahead of these, so this checks the order
        // when put() and write() are mixed.
        sink.write(data.data() + 1000, data.size() - 1000);
        EXPECT_EQ(sink.written(), static_cast<std::int64_t>(data.size()));
        EXPECT_TRUE(sink.flush());
        EXPECT_EQ(out, data);
    }
    struct Failing {
        int calls = 0;
        static bool write(void* c, const std::uint8_t*, std::size_t) {
            auto* f = static_cast<Failing*>(c);
            // The first call succeeds although it sets errno, the second fails with ENOSPC, and a
            // later one would leave EBADF. Finding ENOSPC in the sink thus shows that the first
            // failure was kept.
            errno = ++f->calls == 2 ? ENOSPC : EBADF;
            return f->calls < 2;
        }
    } failing;
    ByteSink sink(SinkBackend{&failing, &Failing::write});
    for (size_t k = 0; k < 4 * ByteSink::kBlockSize; ++k) sink.put(1);
    EXPECT_FALSE(sink.flush());
    EXPECT_EQ(sink.error(), ENOSPC);
    EXPECT_EQ(failing.calls, 2) << "nothing is written after a failure";
    // written() counts the bytes given to the sink, including those the backend never took.
    EXPECT_EQ(sink.written(), static_cast<std::int64_t>(4 * ByteSink::kBlockSize));
}

}  // namespace
}  // namespace vorlix
