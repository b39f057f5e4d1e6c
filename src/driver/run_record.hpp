// SPDX-License-Identifier: MIT
// The record a run keeps for its caller besides the printed text: each
// file's outcome in order, the totals, and the progress callback (bytes of
// file data done of the run's total). The command line and the library both
// run with one; the driver's units fill it through Console::record, which
// may be null (unit tests, fuzz targets), so every call site checks it.
//
// Progress is reported where the console shows its progress number (every
// 16384 bytes of a file) and at the end of every file. The per-file counter
// of a compressed segment runs over the transformed bytes, which can be a
// few more than the file holds, and restarts at each segment's offset, so a
// report is cut to the end of the current file and never goes back: the
// values passed are non-decreasing and the last one is the total.
//
// A callback that answers Progress::STOP ends the run: the report throws
// RunCancelled, which unwinds the run like any failure (an archive being
// written and a file being extracted are removed on the way), and the
// library turns it into its CANCELLED result.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vorlix/vorlix.hpp"

namespace vorlix {

// Thrown out of a progress report whose callback asked the run to stop.
struct RunCancelled {};

class RunRecord {
public:
    explicit RunRecord(ProgressCallback progress = {}) : progress_(std::move(progress)) {}

    void set_total(uint64_t total) { total_ = total; }
    void set_file_count(int count) { file_count_ = count; }

    // Compression: a file taken into the header, and an input left out.
    void listed(const char* stored_name, int64_t size) {
        listed_.push_back(result_.files.size());
        result_.files.push_back(entry(stored_name, size, FileOutcome::ARCHIVED));
        result_.data_bytes += static_cast<uint64_t>(size);
    }
    void left_out(const char* path) { result_.files.push_back(entry(path, 0, FileOutcome::LEFT_OUT)); }
    // File `index` of the header has been coded; false when it changed meanwhile.
    void archived(int index, bool as_listed) {
        if (!as_listed) result_.files[listed_[static_cast<size_t>(index)]].outcome = FileOutcome::CHANGED;
        end_file();
    }

    // Extraction: one file of the header, whatever became of it.
    void extracted(const char* stored_name, int64_t size, FileOutcome outcome) {
        result_.files.push_back(entry(stored_name, size, outcome));
        result_.data_bytes += static_cast<uint64_t>(size);
        end_file();
    }

    // Listing: one file of the header, with what the trailer keeps of it.
    void shown(const char* stored_name, int64_t size, const FileResult& attributes) {
        FileResult r = attributes;
        r.name = stored_name;
        r.size = size;
        r.outcome = FileOutcome::ARCHIVED;
        result_.files.push_back(std::move(r));
        result_.data_bytes += static_cast<uint64_t>(size);
    }
    void empty_directory(const std::string& name) { result_.empty_directories.push_back(name); }
    void set_checksums(bool present) { result_.has_checksums = present; }
    void set_level(int level) { result_.level = level; }

    // A file decoded and not extracted, as one file of many is extracted:
    // progress goes on over it, and no outcome is kept.
    void passed() { end_file(); }

    void begin_file(int64_t size) {
        file_end_ = done_before_file_ + static_cast<uint64_t>(size);
        ++file_number_;
    }
    // For the overall progress figure: the current file (1 for the first),
    // the number of files and the share of all bytes done, in percent.
    int file_number() const { return file_number_; }
    int file_count() const { return file_count_; }
    int percent_at(int64_t counter) const {
        if (total_ == 0) return 100;
        uint64_t at = done_before_file_ + static_cast<uint64_t>(counter);
        if (at > file_end_) at = file_end_;
        if (at >= total_) return 100;
        // Without overflow for any total: at < total_ here.
        return static_cast<int>(total_ <= UINT64_MAX / 100 ? at * 100 / total_ : at / (total_ / 100));
    }
    // The console's progress counter of the current file.
    void progress_at(int64_t counter) {
        const uint64_t at = done_before_file_ + static_cast<uint64_t>(counter);
        report(at < file_end_ ? at : file_end_);
    }
    // The end of the run: the last report is the total, also for a run without data.
    void finish(uint64_t archive_bytes, int exit_status) {
        result_.archive_bytes = archive_bytes;
        result_.exit_status = exit_status;
        if (!reported_any_ || reported_ != total_) {
            reported_any_ = true;
            reported_ = total_;
            if (progress_ && progress_(total_, total_) == Progress::STOP) throw RunCancelled{};
        }
    }

    const RunResult& result() const { return result_; }
    RunResult take_result() { return std::move(result_); }

private:
    static FileResult entry(const char* name, int64_t size, FileOutcome outcome) {
        FileResult r;
        r.name = name;
        r.size = size;
        r.outcome = outcome;
        return r;
    }
    void end_file() {
        done_before_file_ = file_end_;
        report(done_before_file_);
    }
    void report(uint64_t done) {
        if (reported_any_ && done <= reported_) return;
        reported_any_ = true;
        reported_ = done;
        if (progress_ && progress_(done, total_) == Progress::STOP) throw RunCancelled{};
    }

    ProgressCallback progress_;
    RunResult result_;
    std::vector<size_t> listed_;  // index in result_.files of each header file
    uint64_t total_ = 0;
    uint64_t done_before_file_ = 0;
    uint64_t file_end_ = 0;
    uint64_t reported_ = 0;
    bool reported_any_ = false;
    int file_number_ = 0;
    int file_count_ = 0;
};

}  // namespace vorlix
