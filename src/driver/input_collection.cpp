// The directory walk and the probe of each file (POSIX: stat, opendir,
// readdir). Entries come in the order the system lists them; nothing sorts
// them, and nothing depends on the order beyond the archive's own file order.
#include "driver/input_collection.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "driver/file_extractor.hpp"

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

}  // namespace

const char* buffer_name_refusal(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return "name holds a NUL byte";
    const std::string text(name);
    if (!header_can_hold(text.c_str(), text.c_str())) return "name holds CR, LF, TAB or 0x1A";
    if (is_unsafe_name(text.c_str())) return "unsafe name (empty, absolute or with a .. component)";
    for (size_t start = 0;;) {
        const size_t end = name.find('/', start);
        const std::string_view component = name.substr(start, end == std::string_view::npos ? end : end - start);
        if (component.empty() || component == ".") return "name has an empty or \".\" component";
        if (end == std::string_view::npos) return nullptr;
        start = end + 1;
    }
}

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
    const int n = walk(path.text(), base, nullptr);
    if (n == 0 && report_missing) {
        std::fprintf(console_.out, "%s: not found, skipping...\n", path.text());
        if (console_.record) console_.record->left_out(path.text());
        ++problems_;
    }
    file_count_ += n;
    return n;
}

int InputCollection::walk(const char* path, int base, const WalkedDirectory* parents) {
    struct stat st;
    if (stat(path, &st) != 0) {
        // Missing (or a dangling link): there is nothing to archive.
        if (errno != ENOENT && errno != ENOTDIR) leave_out(path, std::strerror(errno));
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (!S_ISREG(st.st_mode)) {
            // Opening a pipe would wait for a writer; devices and sockets have no size.
            leave_out(path, "not a regular file");
            return 0;
        }
        return probe(path, base);
    }
    for (const WalkedDirectory* d = parents; d; d = d->parent)
        if (d->device == st.st_dev && d->inode == st.st_ino) return 0;  // a link back up: listed already
    const WalkedDirectory here{st.st_dev, st.st_ino, parents};

    DIR* dir = opendir(path);
    if (!dir) {
        leave_out(path, std::strerror(errno));
        return 0;
    }
    int n = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            if (errno != 0) leave_out(path, std::strerror(errno));
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        TextBuffer child(*ledger_, path);
        child.append("/");
        child.append(entry->d_name);
        n += walk(child.text(), base, &here);
    }
    closedir(dir);
    return n;
}

int InputCollection::probe(const char* path, int base) {
    const char* stored = path + base;
    if (!header_can_hold(path, stored)) {
        leave_out(path, "name holds CR, LF, TAB or 0x1A");
        return 0;
    }
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        if (errno != ENOENT) leave_out(path, std::strerror(errno));
        return 0;
    }
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    if (size < 0 || size > INT32_MAX) {
        leave_out(path, "2 GiB or larger");
        return 0;
    }
    list(stored, path, size);
    return 1;
}

void InputCollection::list_buffer(const char* stored_name, int64_t size) {
    list(stored_name, stored_name, size);
    ++file_count_;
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

// The path is shown with its control bytes escaped so that the message stays one line.
void InputCollection::leave_out(const char* path, const char* reason) {
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(path); *c; ++c) {
        if (*c == '\r')
            std::fputs("\\r", console_.err);
        else if (*c == '\n')
            std::fputs("\\n", console_.err);
        else if (*c == '\t')
            std::fputs("\\t", console_.err);
        else if (*c < 0x20 || *c == 0x7F)
            std::fprintf(console_.err, "\\x%02X", *c);
        else
            std::fputc(*c, console_.err);
    }
    std::fprintf(console_.err, ": %s, skipping...\n", reason);
    if (console_.record) console_.record->left_out(path);
    ++problems_;
}

}  // namespace vorlix
