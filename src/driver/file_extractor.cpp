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

// Takes files out of the archive one at a time: decoded bytes go to a comparison, a new file or a
// memory output, or are dropped. extract sets the trailer record and a fresh checksum, then
// extract_into checks the name and calls the open_and_decode overload for the target. expected_
// and checksum_ are shared state: next_byte feeds the checksum, so damaged gives an answer only
// after a file's last byte. Finally extract counts the outcome and passes it to the record.
template <class Target>
FileOutcome FileExtractor::extract(Target& target, const char* stored_name, int32_t size, const TrailerFile* expected) {
    if (console_.record) console_.record->begin_file(size);
    expected_ = expected;
    checksum_ = ContentChecksum();
    const FileOutcome outcome = extract_into(target, stored_name, size);
    // compared is raised in open_and_decode, not here, so a file that existed counts twice: one
    // whose bytes differ adds one to compared and one to differ.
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
    console_.out->print("Testing %s %ld -> ", printable_name(stored_name).c_str(), static_cast<long>(size));
    for (int32_t i = 0; i < size; ++i) {
        show_progress(console_, i);
        // The byte itself is dropped; the call matters because it feeds checksum_ and notices a
        // truncated archive.
        next_byte(stored_name, true);
    }
    FileOutcome outcome = FileOutcome::UNCHECKED;
    if (!expected) {
        console_.out->print("decoded     \n");
    } else if (damaged(stored_name)) {
        console_.out->print("damaged     \n");
        outcome = FileOutcome::DAMAGED;
        // Counted here because test does not pass through the switch in extract.
        ++counts_.damaged;
    } else {
        console_.out->print("ok          \n");
        outcome = FileOutcome::VERIFIED;
    }
    if (console_.record) console_.record->extracted(stored_name, size, outcome);
    return outcome;
}

// False also when there is no trailer record, so it means "no damage known", not "verified". Each
// call that finds damage prints the message, so callers ask once per file and keep the answer.
bool FileExtractor::damaged(const char* path) {
    if (!expected_ || checksum_.value() == expected_->checksum) return false;
    console_.err->print("%s: damaged, checksum differs\n", printable_name(path).c_str());
    return true;
}

// Null also comes back when there is no trailer record or fstat fails; compare_bytes then goes on
// to report the file as identical.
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
    // The archived mode goes through restored_mode with the umask that write also hands to
    // restore_attributes, so want can differ from a.mode. The mask on the other side drops the
    // file type: 0100644 & 0777 is 0644.
    const uint32_t want = restored_mode(a.mode, umask_);
    const bool mode_differs = a.has_mode() && found.has_mode() && (found.mode & 0777u) != want;
    if (time_differs)
        console_.err->print("%s: modification time differs (file %s, archive %s)\n", printable_name(path).c_str(),
                     format_time(found).c_str(), format_time(a).c_str());
    if (mode_differs)
        console_.err->print("%s: permissions differ (file %04o, archive %04o)\n", printable_name(path).c_str(),
                     static_cast<unsigned>(found.mode & 0777u), static_cast<unsigned>(want));
    if (time_differs && mode_differs) return "time and permissions differ\n";
    if (time_differs) return "time differs\n";
    if (mode_differs) return "permissions differ\n";
    return nullptr;
}

template <class Target>
FileOutcome FileExtractor::extract_into(Target& target, const char* stored_name, int32_t size) {
    // The prefix serves the messages only. The check below looks at the stored name alone, so an
    // absolute target directory does not make a good name unsafe.
    const std::string path = target.prefix() + stored_name;
    if (is_unsafe_name(stored_name)) {
        console_.err->print("%s: unsafe name (empty, absolute or with a .. component), not written\n",
                     printable_name(path).c_str());
        skip(path.c_str(), size);
        return FileOutcome::NOT_EXTRACTED;
    }
    return open_and_decode(target, stored_name, path, size);
}

// Only ABSENT leads to create; any other failure to open leaves what is there alone. The result of
// create replaces found, so the tests after it handle failures of both calls.
FileOutcome FileExtractor::open_and_decode(TargetDirectory& target, const char* stored_name, const std::string& path,
                                           int32_t size) {
    TargetDirectory::Result found = target.open_existing(stored_name);
    if (found.outcome == TargetDirectory::Outcome::OPENED) {
        ++counts_.compared;
        return compare(found.file, path.c_str(), size);
    }
    if (found.outcome == TargetDirectory::Outcome::ABSENT) found = target.create(stored_name);
    if (found.outcome == TargetDirectory::Outcome::OPENED) return write(target, found.file, path.c_str(), size);
    if (found.outcome == TargetDirectory::Outcome::LINK) {
        // link_length counts from the start of the whole path: with "out/a/b" and 5, the link
        // shown is "out/a".
        console_.err->print("%s: symbolic link in the way at %s, not followed\n", printable_name(path).c_str(),
                     printable_name(path.substr(0, found.link_length)).c_str());
    } else {
        console_.err->print("%s: %s\n", printable_name(path).c_str(), std::strerror(found.error));
    }
    // Must come before damaged, which needs the checksum of all size bytes.
    skip(path.c_str(), size);
    return damaged(path.c_str()) ? FileOutcome::DAMAGED : FileOutcome::NOT_EXTRACTED;
}

FileOutcome FileExtractor::open_and_decode(MemoryOutputs& target, const char* stored_name, const std::string& path,
                                           int32_t size) {
    ByteSource existing;
    if (target.keeps_bytes() && target.open_existing(stored_name, existing)) {
        ++counts_.compared;
        // There is no stdio stream here, so time and permissions are not compared.
        return compare_bytes(existing, nullptr, path.c_str(), size);
    }
    ByteSink out;
    if (!target.create(stored_name, size, out)) {
        console_.err->print("%s: %s\n", printable_name(path).c_str(), std::strerror(errno));
        skip(path.c_str(), size);
        return damaged(path.c_str()) ? FileOutcome::DAMAGED : FileOutcome::NOT_EXTRACTED;
    }
    // If the run ends inside the file (a truncated archive, a cancel), the
    // output is not whole.
    struct Unfinished {
        MemoryOutputs& target;
        bool done = false;
        // Runs on the normal way out too; done stops it from abandoning an output whose fate is
        // decided below.
        ~Unfinished() {
            if (!done) target.abandon();
        }
    } unfinished{target};
    int error = decode_into(out, path.c_str(), size);
    if (!out.flush() && error == 0) error = out.error();
    const bool bad = damaged(path.c_str());
    // Buffers keep damaged bytes (the caller is told); a caller's sink hears
    // that the file is not whole.
    unfinished.done = true;
    // Damaged bytes for a caller's sink are abandoned with error still 0, so report_written says
    // "damaged" and not "not extracted".
    if (error != 0 || (bad && !target.keeps_bytes())) {
        target.abandon();
    } else {
        error = target.complete();
    }
    return report_written(error, bad, 0, path.c_str());
}

FileOutcome FileExtractor::compare(std::FILE* existing, const char* path, int32_t size) {
    // Owns the stream until return, since compare_attributes still needs the descriptor after the
    // last byte is compared.
    OpenFile file(existing);
    ByteSource source(file_source(existing), static_cast<int64_t>(ftello(existing)));
    return compare_bytes(source, existing, path, size);
}

// Decoding goes on to the end after a mismatch, but only the first one is printed. Attributes are
// looked at last, once bytes, length and checksum have raised no objection.
FileOutcome FileExtractor::compare_bytes(ByteSource& existing, std::FILE* file, const char* path, int32_t size) {
    console_.out->print("Comparing %s %ld -> ", printable_name(path).c_str(), static_cast<long>(size));
    bool differs = false;
    for (int32_t i = 0; i < size; ++i) {
        show_progress(console_, i);
        int a = -1;
        // After the first mismatch the existing file is not read any more; only the archive side
        // goes on.
        if (!differs) {
            a = existing.get();
            if (a == EOF) a = -1;
        }
        // A mismatch has already ended the output line, so a truncation found later must not print
        // closing text.
        const int d = next_byte(path, !differs);
        // With a file "ab" and an archived "abc", step 2 reads a = -1 and d = 99, which prints
        // "differ at 2: file is shorter, archive=99".
        if (a != d && !differs) {
            clear_progress(console_);
            // A file that ends first has no byte to show.
            if (a < 0)
                console_.out->print("differ at %d: file is shorter, archive=%d\n", static_cast<int>(i), d);
            else
                console_.out->print("differ at %d: file=%d archive=%d\n", static_cast<int>(i), a, d);
            console_.err->print("%s: differs at %d\n", printable_name(path).c_str(), static_cast<int>(i));
            differs = true;
        }
    }
    // Decoded bytes that are damaged prove nothing about the file compared.
    if (differs) return damaged(path) ? FileOutcome::DAMAGED : FileOutcome::DIFFERS;
    clear_progress(console_);
    // The loop read at most size bytes, so one more read finds a longer file. With size 0 the loop
    // does not run, and this read alone tells an empty file from one with content.
    if (existing.get() != EOF) {
        console_.out->print("file is longer\n");
        console_.err->print("%s: file is longer\n", printable_name(path).c_str());
        return damaged(path) ? FileOutcome::DAMAGED : FileOutcome::DIFFERS;
    }
    if (damaged(path)) {
        console_.out->print("damaged     \n");
        return FileOutcome::DAMAGED;
    }
    const char* attributes_differ = file ? compare_attributes(file, path) : nullptr;
    if (attributes_differ) {
        console_.out->print("%s", attributes_differ);
        return FileOutcome::DIFFERS;
    }
    console_.out->print("identical   \n");
    return FileOutcome::IDENTICAL;
}

int FileExtractor::decode_into(ByteSink& out, const char* path, int32_t size) {
    console_.out->print("Extracting %s %ld -> ", printable_name(path).c_str(), static_cast<long>(size));
    for (int32_t i = 0; i < size; ++i) {
        show_progress(console_, i);
        const int d = next_byte(path, true);
        // A negative result is written as 255, the value next_byte adds to the checksum, so output
        // and checksum cover the same bytes. A write error does not stop the loop.
        out.put(d < 0 ? 255 : static_cast<uint8_t>(d));
    }
    // A full disk must not pass for a complete file.
    out.flush();
    return out.error();
}

FileOutcome FileExtractor::write(TargetDirectory& target, std::FILE* created, const char* path, int32_t size) {
    OpenFile file(created);
    ByteSink out(file_sink(created));
    int error = decode_into(out, path, size);
    // Empties the stdio buffer before the attributes are set; a write after that would change the
    // modification time again.
    if (std::fflush(created) != 0 && error == 0) error = errno;
    const bool bad = damaged(path);
    // On the descriptor, after the data: a damaged file gets neither (its
    // bytes are not the file that had them).
    const int fd = fileno(created);
    int attribute_error = 0;
    if (error == 0 && !bad && expected_ && fd >= 0) attribute_error = restore_attributes(fd, expected_->attributes, umask_);
    // release gives up ownership, so the stream is not closed twice. Closing can still reveal a
    // write error, and it must be known before the file takes its name.
    if (std::fclose(file.release()) != 0 && error == 0) error = errno;
    // Only a whole file takes its name; what was written of any other goes.
    if (error != 0) {
        target.abandon();
    } else {
        error = target.complete();
    }
    return report_written(error, bad, attribute_error, path);
}

// A write error decides the text, but damage decides the outcome: with both, the line says "not
// extracted" and the result is DAMAGED.
FileOutcome FileExtractor::report_written(int error, bool bad, int attribute_error, const char* path) {
    clear_progress(console_);
    if (error != 0) {
        console_.out->print("not extracted\n");
        if (error == EEXIST)
            console_.err->print("%s: created by someone else while it was extracted; not overwritten\n",
                         printable_name(path).c_str());
        else
            console_.err->print("%s: %s\n", printable_name(path).c_str(), std::strerror(error));
        return bad ? FileOutcome::DAMAGED : FileOutcome::NOT_EXTRACTED;
    }
    if (bad) {
        console_.out->print("damaged     \n");
        return FileOutcome::DAMAGED;
    }
    console_.out->print("done        \n");
    // Only a warning: the data is whole, so the outcome stays EXTRACTED.
    if (attribute_error != 0)
        console_.err->print("%s: time or permissions not restored: %s\n", printable_name(path).c_str(),
                     std::strerror(attribute_error));
    return FileOutcome::EXTRACTED;
}

void FileExtractor::pass_over(const char* stored_name, int32_t size) {
    if (console_.record) console_.record->begin_file(size);
    for (int32_t i = 0; i < size; ++i) {
        show_progress(console_, i);
        // False because no line was begun. The checksum takes these bytes too, which does no harm,
        // as extract and test start a new one.
        next_byte(stored_name, false);
    }
    if (console_.record) console_.record->passed();
}

void FileExtractor::skip(const char* path, int32_t size) {
    console_.out->print("Skipping %s %ld -> ", printable_name(path).c_str(), static_cast<long>(size));
    for (int32_t i = 0; i < size; ++i) {
        show_progress(console_, i);
        next_byte(path, true);
    }
    clear_progress(console_);
    console_.out->print("not extracted\n");
}

void FileExtractor::report_truncation(const char* path, bool line_open) {
    // Ends the line a caller left open, before the fatal message. Control does not come back, so
    // next_byte adds nothing to the checksum after this.
    if (line_open) {
        clear_progress(console_);
        console_.out->print("truncated   \n");
    }
    raise_fatal_formatted(Result::TRUNCATED, archive_name_, MessageStream::ERR, "%s: archive is truncated at file %s\n",
                          printable_name(archive_name_).c_str(), printable_name(path).c_str());
}

// The template bodies are in this source file, so each target type used elsewhere needs an
// instantiation here to link.
template FileOutcome FileExtractor::extract(TargetDirectory&, const char*, int32_t, const TrailerFile*);
template FileOutcome FileExtractor::extract(MemoryOutputs&, const char*, int32_t, const TrailerFile*);

}  // namespace vorlix
