// SPDX-License-Identifier: MIT
// The codec's own byte interface: every byte the coder, the transforms, the
// header and trailer and the verification pass read or write goes through a
// ByteSource or a ByteSink. Both are buffered, with the per-byte call inline
// (a pointer compare and a load or store), and go to their backend only once
// per block: a file (a stdio stream, read and written in blocks), bytes in
// memory (a source reads the caller's span in place, a sink appends to a
// vector), or a caller's callback. So the coder's per-byte path costs what it
// cost over stdio's unlocked macros, and the library needs nothing of the C
// library beyond plain reads and writes.
//
// A source knows its position (the offset of the next byte from where it
// began) and can move to another where its backend can seek; memory can
// always, a callback only if its owner gave a seek function. A failed read
// or write is kept (error()) and the stream then acts as ended (source) or
// drops its bytes (sink), so a caller checks once, where it matters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

namespace vorlix {

// Where a source's blocks come from. read fills up to `capacity` bytes and
// returns how many (0 at the end), or -1 with errno set. seek (may be null:
// the source cannot seek) moves to an absolute offset; size (may be null)
// gives the whole length, or -1 when it is not known.
struct SourceBackend {
    void* context = nullptr;
    std::int64_t (*read)(void* context, std::uint8_t* buffer, std::size_t capacity) = nullptr;
    bool (*seek)(void* context, std::int64_t offset) = nullptr;
    std::int64_t (*size)(void* context) = nullptr;
};

// Where a sink's blocks go: write takes all `count` bytes, or returns false
// with errno set.
struct SinkBackend {
    void* context = nullptr;
    bool (*write)(void* context, const std::uint8_t* bytes, std::size_t count) = nullptr;
};

class ByteSource {
public:
    static constexpr std::size_t kBlockSize = 1 << 16;

    // A source that has ended before its first byte.
    ByteSource() = default;
    // Blocks from `backend`, which stands at offset `start` (a file's
    // position, so that positions and seeks are the file's offsets).
    explicit ByteSource(const SourceBackend& backend, std::int64_t start = 0);
    // The bytes of `bytes`, read in place: they must outlive the source. The
    // first is at offset `start` (a segment of a file staged in memory keeps
    // the file's offsets).
    explicit ByteSource(std::span<const std::uint8_t> bytes, std::int64_t start = 0);

    ByteSource(ByteSource&&) = default;
    ByteSource& operator=(ByteSource&&) = default;

    // The next byte, or EOF at the end (and after a failed read).
    int get() {
        if (next_ != end_) return *next_++;
        return refill();
    }

    // Up to `count` bytes into `out`; fewer only at the end.
    std::size_t read(std::uint8_t* out, std::size_t count);

    // The offset of the next byte.
    std::int64_t position() const { return base_ + (next_ - begin_); }
    // Moves to `offset`; false when the backend cannot (the position is then
    // unchanged).
    bool seek(std::int64_t offset);
    bool seekable() const { return memory_ || backend_.seek != nullptr; }
    // The whole length, or -1 when the backend does not know it.
    std::int64_t size() const;

    // errno of the first failed read, 0 if none.
    int error() const { return error_; }

private:
    // Kept out of line (also under link-time optimisation), so that get()
    // stays small wherever it is inlined: the coder's per-bit loop.
    [[gnu::noinline]] int refill();

    const std::uint8_t* begin_ = nullptr;  // the block held: its first byte is at offset base_
    const std::uint8_t* next_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::int64_t base_ = 0;
    SourceBackend backend_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    bool memory_ = false;  // the block is the whole source, in place
    int error_ = 0;
};

class ByteSink {
public:
    static constexpr std::size_t kBlockSize = 1 << 16;

    // A sink that keeps nothing and counts what it is given.
    ByteSink();
    explicit ByteSink(const SinkBackend& backend);
    ~ByteSink() = default;
    ByteSink(ByteSink&&) = default;
    ByteSink& operator=(ByteSink&&) = default;

    void put(std::uint8_t c) {
        if (next_ == end_) drain();
        *next_++ = c;
    }
    void write(const std::uint8_t* bytes, std::size_t count);

    // Hands every byte put so far to the backend; false if any write failed.
    bool flush() {
        drain();
        return error_ == 0;
    }

    // Bytes put so far, handed on or not.
    std::int64_t written() const { return drained_ + (next_ - begin_); }
    // errno of the first failed write, 0 if none.
    int error() const { return error_; }

private:
    [[gnu::noinline]] void drain();

    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint8_t* begin_ = nullptr;
    std::uint8_t* next_ = nullptr;
    std::uint8_t* end_ = nullptr;
    std::int64_t drained_ = 0;
    SinkBackend backend_;
    int error_ = 0;
};

// The adapters. A stdio stream is read or written from where it stands; the
// sink's bytes reach it at flush(), and the source reads ahead of what it
// gave, so whoever uses the stream afterwards seeks it to position() first.
// A file source's offsets are the file's own (give the stream's position as
// the source's start).
SourceBackend file_source(std::FILE* file);
SinkBackend file_sink(std::FILE* file);
// Appends to `bytes`, which must outlive the sink.
SinkBackend vector_sink(std::vector<std::uint8_t>& bytes);

}  // namespace vorlix
