// SPDX-License-Identifier: MIT
// The block side of the byte streams: refilling, draining, seeking, and the
// file and memory adapters.
#include "core/byte_stream.hpp"

#include <sys/types.h>

#include <cerrno>
#include <cstring>

namespace vorlix {

ByteSource::ByteSource(const SourceBackend& backend, std::int64_t start)
    : base_(start), backend_(backend), buffer_(new std::uint8_t[kBlockSize]) {
    // An empty block makes the first get() call refill(), while position() already gives `start`.
    begin_ = next_ = end_ = buffer_.get();
}

ByteSource::ByteSource(std::span<const std::uint8_t> bytes, std::int64_t start) : base_(start), memory_(true) {
    begin_ = next_ = bytes.data();
    end_ = bytes.data() + bytes.size();
}

// Called only when the held block is used up. A memory source returns before anything changes, so
// its position stays at the end and it can still seek back.
int ByteSource::refill() {
    if (memory_ || !backend_.read || error_ != 0) return EOF;
    // The old block's length is added before the pointers are reset, which keeps position()
    // continuous: after a first block of 65536 bytes from offset 0, base_ becomes 65536. After an
    // end or a failure the block is empty, so a repeated call adds 0.
    base_ += end_ - begin_;
    const std::int64_t got = backend_.read(backend_.context, buffer_.get(), kBlockSize);
    begin_ = next_ = buffer_.get();
    if (got <= 0) {
        end_ = begin_;
        // error_ must become nonzero even if the backend left errno at 0, since zero means no
        // failure.
        if (got < 0) error_ = errno != 0 ? errno : EIO;
        return EOF;
    }
    end_ = begin_ + got;
    return *next_++;
}

std::size_t ByteSource::read(std::uint8_t* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        // refill() returns the new block's first byte already consumed, so it is stored here; the
        // rest of the block is copied in the next round.
        if (next_ == end_) {
            const int c = refill();
            if (c == EOF) break;
            out[done++] = static_cast<std::uint8_t>(c);
            continue;
        }
        std::size_t n = static_cast<std::size_t>(end_ - next_);
        if (n > count - done) n = count - done;
        std::memcpy(out + done, next_, n);
        next_ += n;
        done += n;
    }
    return done;
}

bool ByteSource::seek(std::int64_t offset) {
    if (offset < 0) return false;
    // Within the block held (memory always is): no backend call. After a
    // failed read the block is dropped and the backend asked again, so that
    // the read is tried anew, as a stdio stream tries it after a seek.
    if (offset >= base_ && offset <= base_ + (end_ - begin_) && (memory_ || error_ == 0)) {
        // An offset equal to the block's end is accepted too: next_ then equals end_, and the next
        // get() refills from where the backend already stands.
        next_ = begin_ + (offset - base_);
        return true;
    }
    if (memory_ || !backend_.seek) return false;
    if (!backend_.seek(backend_.context, offset)) return false;
    error_ = 0;
    base_ = offset;
    // Dropping the block makes the next read fetch from the new offset.
    begin_ = next_ = end_ = buffer_.get();
    return true;
}

std::int64_t ByteSource::size() const {
    if (memory_) return end_ - begin_;
    return backend_.size ? backend_.size(backend_.context) : -1;
}

ByteSink::ByteSink() : ByteSink(SinkBackend{}) {}

ByteSink::ByteSink(const SinkBackend& backend) : buffer_(new std::uint8_t[kBlockSize]), backend_(backend) {
    begin_ = next_ = buffer_.get();
    end_ = begin_ + kBlockSize;
}

// Bytes are counted and the block emptied even without a write function or after a failure, so
// written() keeps counting what was put. After the first error the backend isn't called again.
void ByteSink::drain() {
    const std::size_t count = static_cast<std::size_t>(next_ - begin_);
    if (count > 0 && error_ == 0 && backend_.write && !backend_.write(backend_.context, begin_, count))
        error_ = errno != 0 ? errno : EIO;
    drained_ += static_cast<std::int64_t>(count);
    next_ = begin_;
}

void ByteSink::write(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        // Drains only when more bytes are waiting, so a write that exactly fills the block leaves
        // it held until the next put, write or flush.
        if (next_ == end_) drain();
        std::size_t n = static_cast<std::size_t>(end_ - next_);
        if (n > count) n = count;
        std::memcpy(next_, bytes, n);
        next_ += n;
        bytes += n;
        count -= n;
    }
}

namespace {

std::int64_t read_file(void* context, std::uint8_t* buffer, std::size_t capacity) {
    std::FILE* file = static_cast<std::FILE*>(context);
    // Cleared so that an old errno isn't reported as this read's failure.
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, capacity, file);
    // A read that fails partway still returns the bytes it got. The stream's error flag is cleared
    // so that a later read after a seek is judged afresh.
    if (got == 0 && std::ferror(file)) {
        std::clearerr(file);
        if (errno == 0) errno = EIO;
        return -1;
    }
    return static_cast<std::int64_t>(got);
}

bool seek_file(void* context, std::int64_t offset) {
    std::FILE* file = static_cast<std::FILE*>(context);
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::int64_t size_of_file(void* context) {
    std::FILE* file = static_cast<std::FILE*>(context);
    const off_t at = ftello(file);
    if (at < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(file);
    // The stream must stand again where it was, because refill() reads on from there without
    // seeking.
    if (fseeko(file, at, SEEK_SET) != 0) return -1;
    return end;
}

bool write_file(void* context, const std::uint8_t* bytes, std::size_t count) {
    std::FILE* file = static_cast<std::FILE*>(context);
    errno = 0;
    if (std::fwrite(bytes, 1, count, file) == count) return true;
    if (errno == 0) errno = EIO;
    return false;
}

bool append_to_vector(void* context, const std::uint8_t* bytes, std::size_t count) {
    auto* v = static_cast<std::vector<std::uint8_t>*>(context);
    // Running out of memory becomes a failed write with ENOMEM, which the sink keeps in error(),
    // instead of an exception leaving drain().
    try {
        v->insert(v->end(), bytes, bytes + count);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    }
    return true;
}

}  // namespace

SourceBackend file_source(std::FILE* file) { return {file, &read_file, &seek_file, &size_of_file}; }

SinkBackend file_sink(std::FILE* file) { return {file, &write_file}; }

SinkBackend vector_sink(std::vector<std::uint8_t>& bytes) { return {&bytes, &append_to_vector}; }

}  // namespace vorlix
