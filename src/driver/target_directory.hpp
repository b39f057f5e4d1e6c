// SPDX-License-Identifier: MIT
// The directory an extract run writes into, held open as a descriptor, and
// every stored name resolved from it one component at a time. The target
// itself is the user's choice and is opened as named (it may be a link, and
// a missing one is created with its parents); below it nothing is followed:
// each directory component is opened with O_NOFOLLOW, missing ones are made
// with mkdirat, and the file is opened or created with O_NOFOLLOW (creation
// also with O_EXCL). A symbolic link planted anywhere below the target,
// pointing wherever it likes or nowhere, can thus neither redirect a write
// nor make an outside file pass for the one compared.
//
// A file is created under a temporary name in its directory
// (".vorlix-XXXXXX.part": short, so that it fits NAME_MAX whatever the
// file's own name) and takes its name only when complete() is called, with
// RENAME_NOREPLACE (or a hard link and an unlink where the system lacks it):
// a file under its real name is always a whole one, and a name someone else
// took meanwhile is never overwritten. A temporary file not completed is
// removed by abandon(), by the next create(), by the destructor (a run
// ending through a failure unwinds past it) and by the signal cleanup
// (temporary_files.hpp), so a retry finds nothing half-written in its way.
//
// Both "/" and "\" separate components of a stored name; empty and "."
// components stay where they are, and ".." is never walked (such names are
// refused before they get here; the walk refuses them again).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "driver/message_output.hpp"
#include "driver/temporary_files.hpp"

namespace vorlix {

// Creates every directory on the way to `path` that does not exist yet
// (each text before a "/" or "\"), outermost first, following links as the
// system does, and prints "Created directory %s\n" for each one made. This
// is how the target itself comes into being.
void create_missing_directories(const std::string& path, MessageOutput* out);

class TargetDirectory {
public:
    enum class Outcome {
        OPENED,  // `file` is open
        ABSENT,  // open_existing: no regular file by that name to compare with
        LINK,    // a symbolic link is in the way: at `link_length` bytes of the path
        FAILED,  // create: the system's `error`
    };
    struct Result {
        Outcome outcome = Outcome::ABSENT;
        std::FILE* file = nullptr;
        int error = 0;
        size_t link_length = 0;  // of the full path (prefix and stored name)
    };

    // `prefix` as extraction_prefix makes it: empty (names relative to the
    // current directory), a drive such as "C:" (the stored name follows it
    // directly, so the current directory holds the first component), or a
    // directory followed by "/". Nothing is opened until a file needs it.
    // "Created directory %s\n" lines go to `out`.
    TargetDirectory(const char* prefix, MessageOutput* out);
    ~TargetDirectory();
    TargetDirectory(const TargetDirectory&) = delete;
    TargetDirectory& operator=(const TargetDirectory&) = delete;

    const std::string& prefix() const { return prefix_; }

    // The regular file at the stored name, opened for reading. ABSENT when
    // nothing is there, or something that is not a regular file (a FIFO, a
    // device, a directory), or a directory on the way is missing.
    Result open_existing(const char* stored_name);

    // Creates the file for writing under a temporary name, with its missing
    // directories (outermost first, one line each for those made); FAILED
    // with EEXIST when something is at the name already, LINK when that is a
    // symbolic link. The stream is the caller's to close; then complete() or
    // abandon().
    Result create(const char* stored_name);

    // Gives the file last created its name: 0, or the system's reason
    // (EEXIST: something took the name since create). On a failure the
    // temporary file is removed.
    int complete();
    // Removes the file last created, if it has not been completed.
    void abandon();

    // Creates the directory at the stored name with its missing parents, by
    // the same walk. OPENED: it is there; `created` says whether this call
    // made it, and then `directory_fd` is a descriptor of it for the caller
    // to set its time and permissions on and close.
    struct DirectoryResult {
        Outcome outcome = Outcome::FAILED;
        bool created = false;
        int directory_fd = -1;
        int error = 0;
        size_t link_length = 0;
    };
    DirectoryResult create_directory(const char* stored_name);

private:
    int base(bool create_missing);
    Result resolve(const char* stored_name, bool create);

    std::string prefix_;
    std::string base_;       // what is opened as the target: the prefix, or "."
    std::string walk_lead_;  // a drive prefix, which belongs to the first component
    MessageOutput* out_;
    int base_fd_ = -1;

    // The file created and not yet completed: its directory (a descriptor of
    // its own unless it is base_fd_), its temporary name and its real name.
    int pending_directory_ = -1;
    bool pending_owns_directory_ = false;
    std::string pending_temporary_;
    std::string pending_name_;
    CleanupListing pending_cleanup_;
};

}  // namespace vorlix
