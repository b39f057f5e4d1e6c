// Extraction, comparison and skipping of one file, each decoding exactly the
// archived number of bytes. Files are created with open(2) so that creation
// is exclusive and does not follow a link at the last component.
#include "driver/file_extractor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/fatal_error.hpp"
#include "core/text_buffer.hpp"

namespace vorlix {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Exclusive, and a link planted at the last component is not followed.
std::FILE* create_file(const char* path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "wb");
    if (!f) close(fd);
    return f;
}

// An existing regular file, opened for reading, or null. Only a regular
// file is compared: opening a FIFO waits for a writer that may never come, a
// device may never end, a directory holds no bytes. None of them is
// overwritten either: creating the file then fails on the existing name.
std::FILE* open_existing_file(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

}  // namespace

bool is_unsafe_name(const char* name) {
    if (name[0] == 0 || is_separator(name[0])) return true;
    const bool letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
    if (letter && name[1] == ':') return true;
    for (const char* component = name;;) {
        const char* end = component;
        while (*end && !is_separator(*end)) ++end;
        if (end - component == 2 && component[0] == '.' && component[1] == '.') return true;
        if (!*end) return false;
        component = end + 1;
    }
}

void create_missing_directories(MemoryLedger& ledger, const char* path, std::FILE* out) {
    TextBuffer copy(ledger, path);
    char* t = copy.data();
    for (size_t k = 0; t[k]; ++k) {
        const char c = t[k];
        if (!is_separator(c)) continue;
        t[k] = 0;
        // Ones that exist already, and an empty or drive-only first part, fail quietly.
        if (mkdir(t, 0777) == 0) std::fprintf(out, "Created directory %s\n", t);
        t[k] = c;
    }
}

bool FileExtractor::extract(const char* path, const char* stored_name, int32_t size) {
    if (console_.record) console_.record->begin_file(size);
    const FileOutcome outcome = extract_or_compare(path, stored_name, size);
    if (console_.record) console_.record->extracted(stored_name, size, outcome);
    return outcome == FileOutcome::EXTRACTED || outcome == FileOutcome::IDENTICAL;
}

FileOutcome FileExtractor::extract_or_compare(const char* path, const char* stored_name, int32_t size) {
    if (is_unsafe_name(stored_name)) {
        std::fprintf(console_.err, "%s: unsafe name (empty, absolute or with a .. component), not written\n", path);
        skip(path, size);
        return FileOutcome::NOT_EXTRACTED;
    }
    if (std::FILE* existing = memory_ ? memory_->open_existing(path) : open_existing_file(path))
        return compare(existing, path, size) ? FileOutcome::IDENTICAL : FileOutcome::DIFFERS;
    std::FILE* created = memory_ ? memory_->create(path) : create_file(path);
    if (!created && !memory_) {
        create_missing_directories(run_->ledger, path, console_.out);
        created = create_file(path);
    }
    if (!created) {
        std::fprintf(console_.err, "%s: %s\n", path, std::strerror(errno));
        skip(path, size);
        return FileOutcome::NOT_EXTRACTED;
    }
    return write(created, path, size) ? FileOutcome::EXTRACTED : FileOutcome::NOT_EXTRACTED;
}

bool FileExtractor::compare(std::FILE* existing, const char* path, int32_t size) {
    OpenFile file(existing);
    std::fprintf(console_.out, "Comparing %s %ld -> ", path, static_cast<long>(size));
    bool differs = false;
    for (int32_t i = 0; i < size; ++i) {
        show_progress(console_, i);
        int a = -1;
        if (!differs) {
            a = getc_unlocked(existing);
            if (a == EOF) a = -1;
        }
        const int d = next_byte(path, !differs);
        if (a != d && !differs) {
            std::fprintf(console_.out, "differ at %d: file=%d archive=%d\n", static_cast<int>(i), a, d);
            differs = true;
        }
    }
    if (differs) return false;
    if (getc_unlocked(existing) != EOF) {
        std::fprintf(console_.out, "file is longer\n");
        return false;
    }
    std::fprintf(console_.out, "identical   \n");
    return true;
}

bool FileExtractor::write(std::FILE* created, const char* path, int32_t size) {
    OpenFile file(created);
    std::fprintf(console_.out, "Extracting %s %ld -> ", path, static_cast<long>(size));
    // A full disk must not pass for a complete file.
    int error = 0;
    for (int32_t i = 0; i < size; ++i) {
        show_progress(console_, i);
        const int d = next_byte(path, true);
        if (putc_unlocked(d < 0 ? 255 : d, created) == EOF && error == 0) error = errno;
    }
    if (std::fclose(file.release()) != 0 && error == 0) error = errno;
    if (error != 0) {
        std::fprintf(console_.out, "not extracted\n");
        std::fprintf(console_.err, "%s: %s\n", path, std::strerror(error));
        return false;
    }
    std::fprintf(console_.out, "done        \n");
    return true;
}

void FileExtractor::skip(const char* path, int32_t size) {
    std::fprintf(console_.out, "Skipping %s %ld -> ", path, static_cast<long>(size));
    for (int32_t i = 0; i < size; ++i) {
        show_progress(console_, i);
        next_byte(path, true);
    }
    std::fprintf(console_.out, "not extracted\n");
}

void FileExtractor::report_truncation(const char* path, bool line_open) {
    if (line_open) std::fprintf(console_.out, "truncated   \n");
    raise_fatal_formatted(MessageStream::ERR, "%s: archive is truncated at file %s\n", archive_name_, path);
}

}  // namespace vorlix
