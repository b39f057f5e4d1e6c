// SPDX-License-Identifier: MIT
// The archive file of a compress run. The archive is written to a temporary
// file beside its name, created exclusively ("<archive>.XXXXXX", the name cut
// short where that would pass NAME_MAX), and takes the archive's name only
// when the run has finished: finish_writing() flushes it, checks for write
// errors and syncs it to the disk, take_name() renames it over the name. Until then an older
// archive of that name is untouched (and can itself be an input of the run);
// a run that fails, and so never commits, leaves no trace: the destructor
// removes the temporary file, and a signal handler does so for a run killed
// by a signal (temporary_files.hpp).
//
// A re-created archive keeps what an in-place rewrite would keep: the older
// archive's permission bits, and its owner and group where the run may set
// them (otherwise the archive belongs to whoever runs; a private archive
// stays private either way). A new archive gets the permissions a newly
// created file gets: 0666 less the umask. A temporary archive of the same
// name left by a run that could not clean up (killed by SIGKILL, or a
// machine that went down) is named in a warning; it is not removed, since it
// may belong to a run still under way.
#pragma once

#include <cstdio>
#include <string>

#include "driver/message_output.hpp"
#include "driver/temporary_files.hpp"

namespace vorlix {

class ArchiveOutput {
public:
    // Creates the temporary file beside `archive_name`; a failure ends the
    // run through raise_fatal with the archive's name and the system's reason.
    // Warnings about leftover temporary archives go to `warnings`.
    ArchiveOutput(const char* archive_name, MessageOutput* warnings);
    ~ArchiveOutput();
    ArchiveOutput(const ArchiveOutput&) = delete;
    ArchiveOutput& operator=(const ArchiveOutput&) = delete;

    // Open for reading and writing, positioned at its start.
    std::FILE* file() const { return file_; }

    // Flushes, checks, syncs and closes the file, then renames it to the
    // archive's name. A failure on the way removes the temporary file and
    // ends the run through raise_fatal with the archive's name and the
    // system's reason. commit() is both steps at once.
    void finish_writing();
    void take_name();
    void commit() {
        finish_writing();
        take_name();
    }

private:
    void discard();

    std::string archive_name_;
    std::string temporary_name_;
    std::FILE* file_ = nullptr;
    CleanupListing cleanup_;
};

}  // namespace vorlix
