// SPDX-License-Identifier: MIT
// Extraction, comparison and skipping of one file, each decoding exactly the
// archived number of bytes. Where the file is opened or created is the
// target directory's business; every path printed goes through
// printable_name, since the stored part of it comes from the archive.
#include "driver/file_extractor.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "core/fatal_error.hpp"
#include "driver/printable_name.hpp"
#include "driver/stored_name.hpp"

namespace vorlix {

template <class Target>
bool FileExtractor::extract(Target& target, const char* stored_name, int32_t size) {
    if (console_.record) console_.record->begin_file(size);
    const FileOutcome outcome = extract_into(target, stored_name, size);
    if (console_.record) console_.record->extracted(stored_name, size, outcome);
    return outcome == FileOutcome::EXTRACTED || outcome == FileOutcome::IDENTICAL;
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
    if (found.outcome == TargetDirectory::Outcome::OPENED)
        return compare(found.file, path.c_str(), size) ? FileOutcome::IDENTICAL : FileOutcome::DIFFERS;
    if (found.outcome == TargetDirectory::Outcome::ABSENT) found = target.create(stored_name);
    if (found.outcome == TargetDirectory::Outcome::OPENED)
        return write(target, found.file, path.c_str(), size) ? FileOutcome::EXTRACTED : FileOutcome::NOT_EXTRACTED;
    if (found.outcome == TargetDirectory::Outcome::LINK) {
        std::fprintf(console_.err, "%s: symbolic link in the way at %s, not followed\n", printable_name(path).c_str(),
                     printable_name(path.substr(0, found.link_length)).c_str());
    } else {
        std::fprintf(console_.err, "%s: %s\n", printable_name(path).c_str(), std::strerror(found.error));
    }
    skip(path.c_str(), size);
    return FileOutcome::NOT_EXTRACTED;
}

bool FileExtractor::compare(std::FILE* existing, const char* path, int32_t size) {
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
            differs = true;
        }
    }
    if (differs) return false;
    clear_progress(console_);
    if (getc_unlocked(existing) != EOF) {
        std::fprintf(console_.out, "file is longer\n");
        return false;
    }
    std::fprintf(console_.out, "identical   \n");
    return true;
}

template <class Target>
bool FileExtractor::write(Target& target, std::FILE* created, const char* path, int32_t size) {
    OpenFile file(created);
    std::fprintf(console_.out, "Extracting %s %ld -> ", printable_name(path).c_str(), static_cast<long>(size));
    // A full disk must not pass for a complete file.
    int error = 0;
    for (int32_t i = 0; i < size; ++i) {
        show_progress(console_, i);
        const int d = next_byte(path, true);
        if (putc_unlocked(d < 0 ? 255 : d, created) == EOF && error == 0) error = errno;
    }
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
        return false;
    }
    std::fprintf(console_.out, "done        \n");
    return true;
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

template bool FileExtractor::extract(TargetDirectory&, const char*, int32_t);
template bool FileExtractor::write(TargetDirectory&, std::FILE*, const char*, int32_t);
template bool FileExtractor::extract(MemoryOutputs&, const char*, int32_t);

}  // namespace vorlix
