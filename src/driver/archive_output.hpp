// SPDX-License-Identifier: MIT
// The archive file of a compress run. The archive is written to a temporary
// file beside its name, created exclusively ("<archive>.XXXXXX", with the
// permissions a newly created file gets: 0666 less the umask), and takes the
// archive's name only when the run has finished: commit() flushes it, checks
// for write errors, syncs it to the disk and renames it over the name. Until
// then an older archive of that name is untouched (and can itself be an
// input of the run); a run that fails, and so never commits, leaves no trace:
// the destructor removes the temporary file.
//
// A run killed by a signal cannot unwind, so every temporary file being
// written is also listed in a small process-wide table that a signal handler
// empties (see install_archive_cleanup_handlers).
#pragma once

#include <cstdio>
#include <string>


namespace vorlix {

class ArchiveOutput {
public:
    // Creates the temporary file beside `archive_name`; a failure ends the
    // run through raise_fatal with the archive's name and the system's reason.
    explicit ArchiveOutput(const char* archive_name);
    ~ArchiveOutput();
    ArchiveOutput(const ArchiveOutput&) = delete;
    ArchiveOutput& operator=(const ArchiveOutput&) = delete;

    // Open for reading and writing, positioned at its start.
    std::FILE* file() const { return file_; }

    // Flushes, checks, syncs and closes the file and renames it to the
    // archive's name. A failure on the way removes the temporary file and
    // ends the run through raise_fatal with the archive's name and the
    // system's reason.
    void commit();

private:
    void discard();

    std::string archive_name_;
    std::string temporary_name_;
    std::FILE* file_ = nullptr;
    int cleanup_slot_ = -1;
};

// Signal cleanup. SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ end the
// process without unwinding; the handler installed here first removes every
// temporary archive file still being written, then restores the signal's
// default action and raises it again, so the process ends as the signal
// would have ended it. A signal the process ignores (as under nohup) stays
// ignored. Only a program's entry should call this: a library must not take
// over its caller's signals. A caller with handlers of its own can call
// remove_unfinished_archives from them instead; it is async-signal-safe.
void install_archive_cleanup_handlers();
void remove_unfinished_archives();

}  // namespace vorlix
