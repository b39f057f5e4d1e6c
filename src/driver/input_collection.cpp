// SPDX-License-Identifier: MIT
// The directory walk and the probe of each file (POSIX: lstat, stat, the
// directory listing and identity of platform/, and the non-blocking open of
// input_file). Entries come in the order the system lists them; nothing sorts
// them, and nothing depends on the order beyond the archive's own file order.
#include "driver/input_collection.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "driver/input_file.hpp"
#include "driver/printable_name.hpp"
#include "driver/stored_name.hpp"
#include "platform/directory_listing.hpp"

namespace vorlix {

namespace {

// Bytes the header cannot hold in a stored name (LF also ends a line of the
// open-name list, so it is refused anywhere in the path).
bool header_can_hold(const char* path, const char* stored) {
    if (std::strchr(path, '\n')) return false;
    for (const char* c = stored; *c; ++c)
        if (*c == '\r' || *c == '\t' || *c == 0x1A) return false;
    return true;
}

// The name without its leading "./" components: "x" and "./x" extract to
// the same file.
std::string same_file_key(const char* stored) {
    while (stored[0] == '.' && stored[1] == '/') stored += 2;
    return stored;
}

}  // namespace

int normalise_input_path(TextBuffer& path) {
    char* t = path.data();
    for (char* c = t; *c; ++c)
        if (*c == '\\') *c = '/';
    size_t length = std::strlen(t);
    while (length > 0 && t[length - 1] == '/') t[--length] = 0;
    path.assign(path.text());
    const char* last = std::strrchr(t, '/');
    if (last) return static_cast<int>(last - t) + 1;
    return length >= 2 && t[1] == ':' ? 2 : 0;
}

InputCollection::InputCollection(MemoryLedger& ledger, const Console& console)
    : ledger_(&ledger), console_(console), header_list_(ledger), open_list_(ledger) {}

int InputCollection::collect(const char* argument, bool report_missing) {
    TextBuffer path(*ledger_, argument);
    const int base = normalise_input_path(path);
    argument_ = path.text();
    removal_reported_.clear();
    const int problems_before = problems_;
    const int n = walk(path.text(), base);
    argument_ = nullptr;
    // Not found, unless what was found has been reported already.
    if (n == 0 && report_missing && problems_ == problems_before) {
        console_.out->print("%s: not found, skipping...\n", printable_name(path.text()).c_str());
        if (console_.record) console_.record->left_out(path.text());
        ++problems_;
    }
    file_count_ += n;
    return n;
}

int InputCollection::walk(const char* path, int base) {
    // The name itself first: a symbolic link is followed (the walk archives
    // what links lead to), and the probe must know it was.
    struct stat st;
    if (lstat(path, &st) != 0) {
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR) leave_out(path, std::strerror(error));
        return 0;
    }
    const bool link = S_ISLNK(st.st_mode);
    if (link && stat(path, &st) != 0) {
        const int error = errno;
        // A link to nothing was found in a directory and is not archived:
        // that must be said.
        leave_out(path, error == ENOENT || error == ENOTDIR ? "dangling symbolic link" : std::strerror(error));
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (!S_ISREG(st.st_mode)) {
            // Opening a pipe would wait for a writer; devices and sockets have no size.
            leave_out(path, "not a regular file");
            return 0;
        }
        return probe(path, base, link);
    }
    // Each directory is entered once per run, however many paths (links, or
    // the same argument twice) lead to it: a graph of links to directories
    // would otherwise be archived once for every path through it.
    platform::FileIdentity identity;
    if (!platform::identity_of(path, identity)) {
        leave_out(path, std::strerror(errno));
        return 0;
    }
    const auto [entered, first_time] = entered_.try_emplace(identity, path);
    if (!first_time) {
        console_.err->print("%s: the directory %s is archived already; not entered again\n",
                     printable_name(path).c_str(), printable_name(entered->second).c_str());
        return 0;
    }

    platform::DirectoryListing dir(path);
    if (!dir.ok()) {
        leave_out(path, std::strerror(errno));
        return 0;
    }
    int n = 0;
    const size_t empty_before = empty_directories_.size();
    std::string name;
    for (;;) {
        if (!dir.next(name)) {
            if (errno != 0) leave_out(path, std::strerror(errno));
            break;
        }
        TextBuffer child(*ledger_, path);
        child.append("/");
        child.append(name.c_str());
        n += walk(child.text(), base);
    }
    if (n == 0 && empty_directories_.size() == empty_before) note_empty_directory(path, base, st);
    return n;
}

void InputCollection::note_empty_directory(const char* path, int base, const struct stat& st) {
    const StoredNameVerdict verdict = judge_stored_name(path + base);
    if (verdict.refusal) return;
    const std::string stored = same_file_key(path + base + verdict.removed);
    if (stored.empty() || stored == "." || !header_can_hold(path, stored.c_str())) return;
    if (stored.size() > 2 && stored.compare(stored.size() - 2, 2, "/.") == 0) return;
    if (files_.count(stored) || directories_.count(stored)) return;
    // Taken as a directory: a file of the same name later clashes with it.
    directories_.emplace(stored, StoredFile{stored, path});
    empty_directories_.push_back({stored, attributes_of(st)});
}

int InputCollection::probe(const char* path, int base, bool follows_link) {
    const StoredNameVerdict verdict = judge_stored_name(path + base);
    const char* stored = path + base + verdict.removed;
    if (!header_can_hold(path, stored)) {
        leave_out(path, "name holds CR, LF, TAB or 0x1A");
        return 0;
    }
    if (verdict.refusal) {
        leave_out(path, verdict.refusal);
        return 0;
    }
    const InputFile input = open_input_file(path, follows_link);
    if (!input.file) {
        // Gone since the walk saw it: there is nothing to archive.
        if (input.error != ENOENT) leave_out(path, input.refusal);
        return 0;
    }
    std::fclose(input.file);
    const int64_t size = input.size;
    if (size > INT32_MAX) {
        leave_out(path, "2 GiB or larger");
        return 0;
    }
    if (!take_stored_name(path, stored)) return 0;
    if (verdict.removed > 0) report_removal(std::string(path + base, verdict.removed));
    list(stored, path, size);
    follows_link_.push_back(follows_link);
    return 1;
}

const char* InputCollection::list_buffer(std::string_view name, int64_t size) {
    if (name.find('\0') != std::string_view::npos) return "name holds a NUL byte";
    const std::string stored(name);
    if (!header_can_hold(stored.c_str(), stored.c_str())) return "name holds CR, LF, TAB or 0x1A";
    const StoredNameVerdict verdict = judge_stored_name(stored.c_str());
    if (verdict.refusal) return verdict.refusal;
    if (verdict.removed > 0) return "stored name begins with / or a .. component";
    // No file found on disk has one: it could not be extracted as named.
    if (stored.back() == '/' || stored.find("//") != std::string::npos) return "name has an empty component";
    if (size > INT32_MAX) return "2 GiB or larger";
    if (!take_stored_name(stored.c_str(), stored.c_str())) return "stored name is taken or clashes with another";
    list(stored.c_str(), stored.c_str(), size);
    follows_link_.push_back(false);
    ++file_count_;
    return nullptr;
}

void InputCollection::list(const char* stored_name, const char* open_name, int64_t size) {
    char number[24];
    std::snprintf(number, sizeof number, "%lld\t", static_cast<long long>(size));
    header_list_.append(number);
    header_list_.append(stored_name);
    header_list_.append("\r\n");
    open_list_.append(open_name);
    open_list_.append("\n");
    if (console_.record) console_.record->listed(stored_name, size);
}

// Every file name extracts to a place of its own: a second file under a
// name already stored, or a name that would need a file where another needs
// a directory (x and x/y), is left out with both paths named.
bool InputCollection::take_stored_name(const char* path, const char* stored) {
    const std::string key = same_file_key(stored);
    const StoredFile* clash = nullptr;
    const char* how = "clashes with";
    if (auto f = files_.find(key); f != files_.end()) {
        clash = &f->second;
        how = "is already taken by";
    } else if (auto d = directories_.find(key); d != directories_.end()) {
        clash = &d->second;
    } else {
        for (size_t slash = key.find('/'); slash != std::string::npos && !clash; slash = key.find('/', slash + 1))
            if (auto p = files_.find(key.substr(0, slash)); p != files_.end()) clash = &p->second;
    }
    if (clash) {
        console_.err->print("%s: stored name %s %s %s (stored as %s), skipping...\n", printable_name(path).c_str(),
                     printable_name(stored).c_str(), how, printable_name(clash->path).c_str(),
                     printable_name(clash->stored).c_str());
        if (console_.record) console_.record->left_out(path);
        ++problems_;
        return false;
    }
    const StoredFile here{stored, path};
    files_.emplace(key, here);
    for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
        directories_.emplace(key.substr(0, slash), here);
    return true;
}

// Once per argument for each prefix removed (all names under one argument
// lose the same one: it can only come from the argument's own last
// component, since no directory entry is empty or "..").
void InputCollection::report_removal(const std::string& removed) {
    if (removed == removal_reported_) return;
    removal_reported_ = removed;
    console_.err->print("%s: leading \"%s\" removed from the stored names\n",
                 printable_name(argument_ ? argument_ : "").c_str(), printable_name(removed).c_str());
}

void InputCollection::leave_out(const char* path, const char* reason) {
    console_.err->print("%s: %s, skipping...\n", printable_name(path).c_str(), reason);
    if (console_.record) console_.record->left_out(path);
    ++problems_;
}

}  // namespace vorlix
