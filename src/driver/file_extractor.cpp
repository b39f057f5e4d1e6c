// SPDX-License-Identifier: MIT
// Extraction, comparison and skipping of one file, each decoding exactly the
// archived number of bytes. Where the file is opened or created is the
// target directory's business; every path printed goes through
// printable_name, since the stored part of it comes from the archive.
#include "driver/file_extractor.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/fatal_error.hpp"
#include "driver/printable_name.hpp"
#include "driver/stored_name.hpp"

namespace vorlix {

template <class Target>
FileOutcome FileExtractor::extract(Target& target, const char* stored_name, int32_t size, const TrailerFile* expected) {
    if (console_.record) console_.record->begin_file(size);
    expected_ = expected;
    checksum_ = ContentChecksum();
    const FileOutcome outcome = extract_into(target, stored_name, size);
    switch (outcome) {
        case FileOutcome::IDENTICAL: ++counts_.identical; break;
        case FileOutcome::DIFFERS: ++counts_.differ; break;
        case FileOutcome::EXTRACTED: ++counts_.created; break;
        case FileOutcome::DAMAGED: ++counts_.damaged; break;
        default: ++counts_.skipped; break;
    }
    if (console_.record) console_.record->extracted(stored_name, size, outcome);
    return outcome;
}

FileOutcome FileExtractor::test(const char* stored_name, int32_t size, const TrailerFile* expected) {
    if (console_.record) console_.record->begin_file(size);
    expected_ = expected;
    checksum_ = ContentChecksum();
    std::fprintf(console_.out, "Testing %s %ld -> ", printable_name(stored_name).c_str(), static_cast<long>(size));
    for (int32_t i = 0; i < size; ++i) {
        show_progress(console_, i);
        next_byte(stored_name, true);
    }
    FileOutcome outcome = FileOutcome::UNCHECKED;
    if (!expected) {
        std::fprintf(console_.out, "decoded     \n");
    } else if (damaged(stored_name)) {
        std::fprintf(console_.out, "damaged     \n");
        outcome = FileOutcome::DAMAGED;
        ++counts_.damaged;
    } else {
        std::fprintf(console_.out, "ok          \n");
        outcome = FileOutcome::VERIFIED;
    }
    if (console_.record) console_.record->extracted(stored_name, size, outcome);
    return outcome;
}

bool FileExtractor::damaged(const char* path) {
    if (!expected_ || checksum_.value() == expected_->checksum) return false;
    std::fprintf(console_.err, "%s: damaged, checksum differs\n", printable_name(path).c_str());
    return true;
}

const char* FileExtractor::compare_attributes(std::FILE* existing, const char* path) {
    struct stat st;
    if (!expected_ || fstat(fileno(existing), &st) != 0) return nullptr;
    const EntryAttributes& a = expected_->attributes;
    const EntryAttributes found = attributes_of(st);
#if defined(_WIN32)
    // Windows' stat reads whole seconds, and has no permission bits to compare.
    const bool time_differs = a.has_time() && found.seconds != a.seconds;
#else
    const bool time_differs = a.has_time() && (found.seconds != a.seconds || found.nanoseconds != a.nanoseconds);
#endif
    const uint32_t want = restored_mode(a.mode, umask_);
    const bool mode_differs = a.has_mode() && found.has_mode() && (found.mode & 0777u) != want;
    if (time_differs)
        std::fprintf(console_.err, "%s: modification time differs (file %s, archive %s)\n", printable_name(path).c_str(),
                     format_time(found).c_str(), format_time(a).c_str());
    if (mode_differs)
        std::fprintf(console_.err, "%s: permissions differ (file %04o, archive %04o)\n", printable_name(path).c_str(),
                     static_cast<unsigned>(found.mode & 0777u), static_cast<unsigned>(want));
    if (time_differs && mode_differs) return "time and permissions differ\n";
    if (time_differs) return "time differs\n";
    if (mode_differs) return "permissions differ\n";
    return nullptr;
}

template <class Target>
FileOutcome FileExtractor::extract_into(Target& target, const char* stored_name, int32_t size) {
    const std::string path = target.prefix() + stored_name;
    if (is_unsafe_name(stored_name)) {
        std::fprintf(console_.err, "%s: unsafe name (empty, absolute or with a .. component), not written\n",
                     printable_name(path).c_str());
        skip(path.c_str(), size);
        return FileOutcome::NOT_EXTRACTED;
    }
    TargetDirectory::Result found = target.open_existing(stored_name);
    if (found.outcome == TargetDirectory::Outcome::OPENED) {
        ++counts_.compared;
        return compare(found.file, path.c_str(), size);
    }
    if (found.outcome == TargetDirectory::Outcome::ABSENT) found = target.create(stored_name);
    if (found.outcome == TargetDirectory::Outcome::OPENED) return write(target, found.file, path.c_str(), size);
    if (found.outcome == TargetDirectory::Outcome::LINK) {
        std::fprintf(console_.err, "%s: symbolic link in the way at %s, not followed\n", printable_name(path).c_str(),
                     printable_name(path.substr(0, found.link_length)).c_str());
    } else {
        std::fprintf(console_.err, "%s: %s\n", printable_name(path).c_str(), std::strerror(found.error));
    }
    skip(path.c_str(), size);
    return damaged(path.c_str()) ? FileOutcome::DAMAGED : FileOutcome::NOT_EXTRACTED;
}

FileOutcome FileExtractor::compare(std::FILE* existing, const char* path, int32_t size) {
    OpenFile file(existing);
    std::fprintf(console_.out, "Comparing %s %ld -> ", printable_name(path).c_str(), static_cast<long>(size));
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
            clear_progress(console_);
            // A file that ends first has no byte to show.
            if (a < 0)
                std::fprintf(console_.out, "differ at %d: file is shorter, archive=%d\n", static_cast<int>(i), d);
            else
                std::fprintf(console_.out, "differ at %d: file=%d archive=%d\n", static_cast<int>(i), a, d);
            std::fprintf(console_.err, "%s: differs at %d\n", printable_name(path).c_str(), static_cast<int>(i));
            differs = true;
        }
    }
    // Decoded bytes that are damaged prove nothing about the file compared.
    if (differs) return damaged(path) ? FileOutcome::DAMAGED : FileOutcome::DIFFERS;
    clear_progress(console_);
    if (getc_unlocked(existing) != EOF) {
        std::fprintf(console_.out, "file is longer\n");
        std::fprintf(console_.err, "%s: file is longer\n", printable_name(path).c_str());
        return damaged(path) ? FileOutcome::DAMAGED : FileOutcome::DIFFERS;
    }
    if (damaged(path)) {
        std::fprintf(console_.out, "damaged     \n");
        return FileOutcome::DAMAGED;
    }
    const char* attributes_differ = compare_attributes(existing, path);
    if (attributes_differ) {
        std::fprintf(console_.out, "%s", attributes_differ);
        return FileOutcome::DIFFERS;
    }
    std::fprintf(console_.out, "identical   \n");
    return FileOutcome::IDENTICAL;
}

template <class Target>
FileOutcome FileExtractor::write(Target& target, std::FILE* created, const char* path, int32_t size) {
    OpenFile file(created);
    std::fprintf(console_.out, "Extracting %s %ld -> ", printable_name(path).c_str(), static_cast<long>(size));
    // A full disk must not pass for a complete file.
    int error = 0;
    for (int32_t i = 0; i < size; ++i) {
        show_progress(console_, i);
        const int d = next_byte(path, true);
        if (putc_unlocked(d < 0 ? 255 : d, created) == EOF && error == 0) error = errno;
    }
    if (std::fflush(created) != 0 && error == 0) error = errno;
    const bool bad = damaged(path);
    // On the descriptor, after the data: a damaged file gets neither (its
    // bytes are not the file that had them).
    const int fd = fileno(created);
    int attribute_error = 0;
    if (error == 0 && !bad && expected_ && fd >= 0) attribute_error = restore_attributes(fd, expected_->attributes, umask_);
    if (std::fclose(file.release()) != 0 && error == 0) error = errno;
    // Only a whole file takes its name; what was written of any other goes.
    if (error != 0) {
        target.abandon();
    } else {
        error = target.complete();
    }
    clear_progress(console_);
    if (error != 0) {
        std::fprintf(console_.out, "not extracted\n");
        if (error == EEXIST)
            std::fprintf(console_.err, "%s: created by someone else while it was extracted; not overwritten\n",
                         printable_name(path).c_str());
        else
            std::fprintf(console_.err, "%s: %s\n", printable_name(path).c_str(), std::strerror(error));
        return bad ? FileOutcome::DAMAGED : FileOutcome::NOT_EXTRACTED;
    }
    if (bad) {
        std::fprintf(console_.out, "damaged     \n");
        return FileOutcome::DAMAGED;
    }
    std::fprintf(console_.out, "done        \n");
    if (attribute_error != 0)
        std::fprintf(console_.err, "%s: time or permissions not restored: %s\n", printable_name(path).c_str(),
                     std::strerror(attribute_error));
    return FileOutcome::EXTRACTED;
}

void FileExtractor::skip(const char* path, int32_t size) {
    std::fprintf(console_.out, "Skipping %s %ld -> ", printable_name(path).c_str(), static_cast<long>(size));
    for (int32_t i = 0; i < size; ++i) {
        show_progress(console_, i);
        next_byte(path, true);
    }
    clear_progress(console_);
    std::fprintf(console_.out, "not extracted\n");
}

void FileExtractor::report_truncation(const char* path, bool line_open) {
    if (line_open) {
        clear_progress(console_);
        std::fprintf(console_.out, "truncated   \n");
    }
    raise_fatal_formatted(MessageStream::ERR, "%s: archive is truncated at file %s\n",
                          printable_name(archive_name_).c_str(), printable_name(path).c_str());
}

template FileOutcome FileExtractor::extract(TargetDirectory&, const char*, int32_t, const TrailerFile*);
template FileOutcome FileExtractor::write(TargetDirectory&, std::FILE*, const char*, int32_t);
template FileOutcome FileExtractor::extract(MemoryOutputs&, const char*, int32_t, const TrailerFile*);

}  // namespace vorlix
