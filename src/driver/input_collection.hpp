// SPDX-License-Identifier: MIT
// Input collection for a compress run: every command-line argument names a
// file or a directory. Each is normalised ("\" becomes "/", trailing
// separators go), directories are walked depth first in the order the system
// lists them, and every file found is measured and listed twice: in the
// header list (size, TAB, stored name, CR LF: the archive header's file
// lines) and in the open-name list (the full path and LF, used to open the
// file again when its turn comes). A stored name is the path without the
// directory that holds the argument, so the argument dir/docs stores names
// beginning with docs/.
//
// Nothing is dropped in silence: a file that cannot be read, is 2 GiB or
// larger, is not a regular file, whose name the header cannot hold (CR, LF,
// TAB, 0x1A) or extraction would refuse or read differently (see
// judge_stored_name), or whose stored name another file has taken, gets a
// line on the error stream and counts as a problem, and so does a directory
// that cannot be listed and a dangling symbolic link.
//
// Links are followed, into the tree and out of it: what a link to a file
// leads to is archived under the link's name, and a link to a directory is
// walked like the directory. Each directory (device and inode) is entered
// once per run, under the first path the walk meets it by; every other path
// to it (a link back to a directory on the way, a second link to one already
// archived, an argument given twice) gets a line on the error stream and is
// not entered again, so a graph of links cannot multiply the archive. Files
// are opened without blocking and checked to be regular files when they are
// measured and again when they are archived (input_file.hpp). Every name
// printed passes through printable_name.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/text_buffer.hpp"
#include "driver/console.hpp"
#include "driver/entry_attributes.hpp"
#include "platform/directory_listing.hpp"

namespace vorlix {

// Normalises an argument in place and returns its base offset: the number of
// leading characters of every path under it that are not stored (one past
// its last "/", or 2 after a drive such as C: with no "/").
int normalise_input_path(TextBuffer& path);

class InputCollection {
public:
    InputCollection(MemoryLedger& ledger, const Console& console);

    // One argument; returns the number of files it contributed. An argument
    // that contributes nothing is reported as not found when report_missing
    // is set (the first argument also names the archive and normally does
    // not exist as an input, so it is not reported when others follow),
    // and when nothing found under it has been reported already.
    int collect(const char* argument, bool report_missing);

    // A buffer of a run in memory, listed under `stored_name` (also its open
    // name) by the rules for names found on disk, except that a name is
    // never changed: returns null when it is listed, or why it cannot be
    // stored as given (what the stored-name rule refuses or would change, a
    // NUL byte, an empty component, a name taken or clashing, 2 GiB or more).
    const char* list_buffer(std::string_view stored_name, int64_t size);

    const char* header_list() const { return header_list_.text(); }
    TextBuffer& open_list() { return open_list_; }
    int file_count() const { return file_count_; }
    // Whether the walk reached listed file `k` through a symbolic link at
    // its own name (which its opening then follows too).
    bool follows_link(int k) const { return follows_link_[static_cast<size_t>(k)]; }
    // Arguments not found and files found but left out.
    int problem_count() const { return problems_; }

    // Directories met in the walk with nothing archived below them, under
    // the names the stored-name rule gives them, with their times and
    // permission bits. A directory whose name cannot be stored, or that
    // another input stores as a file, is not kept.
    struct EmptyDirectory {
        std::string stored;
        EntryAttributes attributes;
    };
    const std::vector<EmptyDirectory>& empty_directories() const { return empty_directories_; }

private:
    struct EnteredDirectoryHash {
        size_t operator()(const platform::FileIdentity& d) const {
            return std::hash<uint64_t>()(d.index * 0x9e3779b97f4a7c15u ^ d.volume);
        }
    };

    struct StoredFile {
        std::string stored;
        std::string path;
    };

    int walk(const char* path, int base);
    int probe(const char* path, int base, bool follows_link);
    bool take_stored_name(const char* path, const char* stored);
    void report_removal(const std::string& removed);
    void leave_out(const char* path, const char* reason);
    void list(const char* stored_name, const char* open_name, int64_t size);
    void note_empty_directory(const char* path, int base, const struct stat& st);

    MemoryLedger* ledger_;
    Console console_;
    TextBuffer header_list_;
    TextBuffer open_list_;
    int file_count_ = 0;
    int problems_ = 0;
    // Names stored so far (without leading "./"), and every directory they
    // need, each with the file that took it first.
    std::unordered_map<std::string, StoredFile> files_;
    std::unordered_map<std::string, StoredFile> directories_;
    // Every directory entered in this run, with the path it was entered by.
    std::unordered_map<platform::FileIdentity, std::string, EnteredDirectoryHash> entered_;
    std::vector<bool> follows_link_;  // per listed file
    const char* argument_ = nullptr;  // the argument being collected, normalised
    std::string removal_reported_;    // the prefix last reported removed for it
    std::vector<EmptyDirectory> empty_directories_;
};

}  // namespace vorlix
