/* SPDX-License-Identifier: MIT */
/* A client of the C interface written in C and compiled as C (C99, no
 * extensions, pedantic): the header must hold as a C header, its types must
 * have the layout C++ gives them, and the calls must work from C code. The
 * C++ tests (c_interface_test.cpp) drive these functions and judge them. */
#include "vorlix/vorlix.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "driver/c_interface_client.h"

/* Reports the size of vorlix_buffer and the offsets of its fields as the C compiler sees them, in
   the order size of struct, name, data, size, for comparison with the C++ side. */
void c_client_buffer_layout(size_t layout[4]) {
    layout[0] = sizeof(vorlix_buffer);
    layout[1] = offsetof(vorlix_buffer, name);
    layout[2] = offsetof(vorlix_buffer, data);
    layout[3] = offsetof(vorlix_buffer, size);
}

/* The version functions return what the header's macros expand to in C, so a macro that is valid
   in C++ alone would fail to compile here. */
const char* c_client_version_string(void) { return VORLIX_VERSION_STRING; }

long c_client_version_number(void) { return VORLIX_VERSION_NUMBER; }

void c_client_version_parts(int parts[3]) {
    parts[0] = VORLIX_VERSION_MAJOR;
    parts[1] = VORLIX_VERSION_MINOR;
    parts[2] = VORLIX_VERSION_PATCH;
}

/* Compresses, extracts and compares. Returns 0, or the number of the first step that failed. From
   step 2 on *archive may already be set, and it is left to the caller even when a later step
   fails. */
int c_client_round_trip(const vorlix_buffer* files, size_t count, int level, uint8_t** archive, size_t* archive_size) {
    vorlix_buffer* back = NULL;
    size_t back_count = 0;
    size_t k;
    int step = 0;
    *archive = NULL;
    *archive_size = 0;
    if (vorlix_compress_buffers(files, count, level, archive, archive_size) != 0) return 1;
    if (*archive == NULL || *archive_size == 0) return 2;
    if (vorlix_extract_buffers(*archive, *archive_size, &back, &back_count) != 0) return 3;
    /* A wrong count sets step and so keeps the loop from running, which would otherwise index back
       beyond its end. */
    if (back == NULL || back_count != count) step = 4;
    for (k = 0; step == 0 && k < count; ++k) {
        /* The order matters: sizes are compared before the bytes, so memcmp stays within both
           blocks. Step 8 is left for empty files, whose data must still not be null. */
        if (strcmp(back[k].name, files[k].name) != 0) step = 5;
        else if (back[k].size != files[k].size) step = 6;
        else if (back[k].size > 0 && memcmp(back[k].data, files[k].data, back[k].size) != 0) step = 7;
        else if (back[k].data == NULL) step = 8;
    }
    vorlix_free_buffers(back, back_count);
    return step;
}

/* Returns 0 if the bytes are refused in the proper manner, 1 if they were accepted, and 2 to 5 for
   a flaw in how the failure is reported. *result receives the library's code in either case. */
int c_client_refuses(const uint8_t* bytes, size_t size, uint64_t memory_limit, int* result) {
    vorlix_buffer* back = (vorlix_buffer*)&back; /* must come back null */
    /* 99, like the pointers aimed at themselves, is a value the call has to overwrite; had it been
       0 at the start, an untouched output would go unnoticed. */
    size_t count = 99;
    vorlix_not_returned* left = (vorlix_not_returned*)&left;
    size_t left_count = 99;
    *result = vorlix_extract_buffers_reporting(bytes, size, memory_limit, &back, &count, &left, &left_count);
    if (*result == VORLIX_OK) {
        /* After a success the buffers and the report belong to this function, so both are released
           before it returns. */
        vorlix_free_buffers(back, count);
        vorlix_free_not_returned(left, left_count);
        return 1;
    }
    if (back != NULL || count != 0 || left != NULL || left_count != 0) return 2;
    /* A failure has to leave a message that is not empty and a code that has a name of its own. */
    if (vorlix_last_error()[0] == '\0') return 3;
    if (strcmp(vorlix_result_name(*result), "VORLIX_UNKNOWN") == 0) return 4;
    /* The call without the report fails alike (with no limit, only where
     * the limit is not the reason). */
    if (memory_limit == 0 && vorlix_extract_buffers(bytes, size, &back, &count) != *result) return 5;
    return 0;
}

/* A buffer read in pieces, that claims the size it was given. */
struct c_client_reader {
    /* Borrowed, not owned; it may be null when size is 0. */
    const uint8_t* data;
    size_t size;
    /* The next byte to hand out. It never passes size, because reads are cut to what is left and
       seeks beyond the end are refused. */
    size_t at;
    /* The most that one read returns, however large the buffer. It must be above 0, or the first
       read would look like the end. */
    size_t piece;
};

/* Returns the smallest of what is left, the capacity and the piece, and 0 at the end. With 20
   bytes and a piece of 7, successive reads give 7, 7, 6 and 0. */
static int64_t c_client_read(void* user, uint8_t* buffer, size_t capacity) {
    struct c_client_reader* r = (struct c_client_reader*)user;
    size_t n = r->size - r->at;
    if (n > capacity) n = capacity;
    if (n > r->piece) n = r->piece;
    /* An empty file may have null data, which memcpy must not be given even for 0 bytes. */
    if (n > 0) memcpy(buffer, r->data + r->at, n);
    r->at += n;
    return (int64_t)n;
}

/* Offsets count from the start, and one equal to the size is allowed. The check comes before the
   cast, so a large 64-bit offset cannot be cut down to a valid one where size_t is narrower. A
   refused seek leaves the position as it was. */
static int c_client_seek(void* user, uint64_t offset) {
    struct c_client_reader* r = (struct c_client_reader*)user;
    if (offset > r->size) return -1;
    r->at = (size_t)offset;
    return 0;
}

/* The whole size, wherever the reader stands. */
static int64_t c_client_length(void* user) { return (int64_t)((struct c_client_reader*)user)->size; }

/* A growing malloc block. */
struct c_client_growing {
    /* Owned by the struct and released with free(). All fields zero is the valid empty state,
       since realloc of null allocates. */
    uint8_t* data;
    size_t size;
    size_t capacity;
    int fail;
};

/* Serves both as the sink for compressed output and as the store behind c_client_bytes. Returns 0
   to go on and 1 when memory runs out. */
static int c_client_append(void* user, const uint8_t* bytes, size_t count) {
    struct c_client_growing* g = (struct c_client_growing*)user;
    if (g->size + count > g->capacity) {
        /* Doubling keeps the number of reallocations low, and adding count makes the new bytes fit
           whatever the old capacity was. From empty, 10 bytes give a capacity of 74; 100 more then
           give 74 * 2 + 100 + 64 = 312. */
        size_t capacity = g->capacity * 2 + count + 64;
        /* Held in a local first: if realloc fails, g->data still points to the old block and its
           owner can free it. */
        uint8_t* data = (uint8_t*)realloc(g->data, capacity);
        if (data == NULL) return 1;
        g->data = data;
        g->capacity = capacity;
    }
    memcpy(g->data + g->size, bytes, count);
    g->size += count;
    return 0;
}

/* The files extracted to a sink, kept in order. */
struct c_client_files {
    /* Room for 8 files with names of up to 63 characters and a NUL; c_client_begin refuses what
       goes beyond. */
    struct c_client_growing bytes[8];
    char names[8][64];
    /* Files begun so far. The current one is at count - 1, and the entries below count are the
       ones that are set up. */
    int count;
    int ends_complete;
    int ends_incomplete;
};

/* Opens the next slot for a file. Returning 1 refuses a ninth file or a name that would not fit. */
static int c_client_begin(void* user, const char* name, uint64_t size) {
    struct c_client_files* f = (struct c_client_files*)user;
    (void)size;
    if (f->count >= 8 || strlen(name) >= 64) return 1;
    strcpy(f->names[f->count], name);
    /* The slot becomes an empty block before it is counted, so a file that receives no bytes still
       has a null pointer to free. */
    memset(&f->bytes[f->count], 0, sizeof f->bytes[f->count]);
    ++f->count;
    return 0;
}

/* Appends to the file begun last, so c_client_begin must have accepted one: with count 0 the index
   would lie before the array. */
static int c_client_bytes(void* user, const uint8_t* bytes, size_t count) {
    struct c_client_files* f = (struct c_client_files*)user;
    return c_client_append(&f->bytes[f->count - 1], bytes, count);
}

static int c_client_end(void* user, int complete) {
    struct c_client_files* f = (struct c_client_files*)user;
    if (complete) ++f->ends_complete;
    else ++f->ends_incomplete;
    return 0;
}

/* Frees the contents but not the struct, which the callers keep on their stack. They zero it
   first, so count is 0 if no file was ever begun. */
static void c_client_free_files(struct c_client_files* f) {
    int k;
    for (k = 0; k < f->count; ++k) free(f->bytes[k].data);
}

/* Compresses through pull readers into a growing block, then extracts that block through another
   reader and compares. Returns 0 or the number of the failed step. Once compression has succeeded,
   *archive is a malloc block that the caller must free, also when a later step failed. */
int c_client_stream_round_trip(const vorlix_buffer* files, size_t count, const uint64_t* claimed, int level, int bare,
                               size_t piece, int seekable, uint8_t** archive, size_t* archive_size, int* outcomes) {
    struct c_client_reader readers[8];
    vorlix_entry entries[8];
    struct c_client_growing out;
    struct c_client_files back;
    struct c_client_reader whole;
    vorlix_source source;
    vorlix_file_sink sink;
    vorlix_options options;
    /* Starts at a value other than 0, so the check for 0 after extraction also proves that the
       call set it. */
    int status = -1;
    int step = 0;
    size_t k;
    *archive = NULL;
    *archive_size = 0;
    if (count > 8) return 1;
    memset(&out, 0, sizeof out);
    for (k = 0; k < count; ++k) {
        readers[k].data = files[k].data;
        readers[k].size = files[k].size;
        readers[k].at = 0;
        readers[k].piece = piece;
        entries[k].name = files[k].name;
        /* The claimed size may differ from what the reader holds, which lets a caller try files
           that turn out shorter or longer than announced. */
        entries[k].size = claimed ? claimed[k] : files[k].size;
        entries[k].read = c_client_read;
        /* The entries point into readers, a local array, so they are of use no longer than this
           function runs. */
        entries[k].user = &readers[k];
    }
    /* Must come before the fields are set, because it writes defaults over the whole struct. */
    vorlix_options_init(&options, sizeof options);
    options.level = level;
    options.bare = bare;
    if (vorlix_compress_stream(entries, count, &options, c_client_append, &out, outcomes) != VORLIX_OK) {
        /* Output may have been collected before the failure. It is dropped here, and *archive
           stays null. */
        free(out.data);
        return 2;
    }
    *archive = out.data;
    *archive_size = out.size;

    /* Reads the very block that was just handed out as *archive, so it must not be freed before
       the extraction is done. */
    whole.data = out.data;
    whole.size = out.size;
    whole.at = 0;
    whole.piece = piece;
    /* Leaves source.bytes null, as this source is read through its callbacks and not from memory. */
    memset(&source, 0, sizeof source);
    source.read = c_client_read;
    /* Seek and length are given together or left out together; without them the source can be read
       just once from front to back. */
    source.seek = seekable ? c_client_seek : NULL;
    source.length = seekable ? c_client_length : NULL;
    source.user = &whole;
    memset(&back, 0, sizeof back);
    sink.begin = c_client_begin;
    sink.bytes = c_client_bytes;
    sink.end = c_client_end;
    sink.user = &back;
    /* The same options serve both directions. Without seek and length, bare is set for extraction
       however the archive was written. */
    options.bare = seekable ? bare : 1;
    if (vorlix_extract_stream(&source, &options, &sink, &status) != VORLIX_OK) step = 3;
    else if (status != 0) step = 4;
    else if ((size_t)back.count != count || back.ends_complete != back.count) step = 5;
    for (k = 0; step == 0 && k < count; ++k) {
        /* With 10 bytes claimed and 6 present, 10 must come back, the last four being 255. With 4
           claimed, just the first 4 are compared. The size is checked first, so the inner loop
           stays within the extracted block. */
        const size_t expected = claimed ? (size_t)claimed[k] : files[k].size;
        size_t i;
        if (strcmp(back.names[k], files[k].name) != 0) step = 6;
        else if (back.bytes[k].size != expected) step = 7;
        /* Bytes the reader did not give come back as 255. */
        for (i = 0; step == 0 && i < expected; ++i)
            if (back.bytes[k].data[i] != (i < files[k].size ? files[k].data[i] : 255)) step = 8;
    }
    c_client_free_files(&back);
    return step;
}

struct c_client_listing {
    /* The caller's buffer, filled with names separated by line feeds and ended by a NUL. */
    char* names;
    size_t capacity;
    /* Characters written so far without the closing NUL, so this is where the next write begins. */
    size_t used;
    uint64_t total;
};

static int c_client_listed(void* user, const char* name, uint64_t size) {
    struct c_client_listing* l = (struct c_client_listing*)user;
    const size_t n = strlen(name);
    /* The 2 stands for a separator and the NUL, and is asked for even with the first name, which
       needs no separator. With a capacity of 8, "abc" (5) and then "de" (3 + 2 + 2 = 7) fit, but a
       further "f" would need 9 and stops the listing. */
    if (l->used + n + 2 > l->capacity) return 1;
    /* The separator takes the place of the NUL that the previous name left; copying n + 1 bytes
       then closes the string again. */
    if (l->used > 0) l->names[l->used++] = '\n';
    memcpy(l->names + l->used, name, n + 1);
    l->used += n;
    l->total += size;
    return 0;
}

/* Lists an archive held in memory and returns the library's code unchanged. *total is set on
   failure too, to the sum of the sizes listed up to then. */
int c_client_list(const uint8_t* archive, size_t size, int* level, char* names, size_t capacity, uint64_t* total,
                  int* has_checksums) {
    vorlix_source source;
    struct c_client_listing listing;
    int result;
    memset(&source, 0, sizeof source);
    source.bytes = archive;
    source.size = size;
    listing.names = names;
    listing.capacity = capacity;
    listing.used = 0;
    listing.total = 0;
    /* Makes names a valid empty string if no entry is reported, provided there is room for the
       NUL. */
    if (capacity > 0) names[0] = '\0';
    result = vorlix_list_stream(&source, NULL, level, c_client_listed, &listing, has_checksums);
    *total = listing.total;
    return result;
}

/* Extracts the named file from memory through the collecting sink. *files tells how many files
   were begun, and *got how many bytes reached out; *got is 0 for an empty file as well as for one
   larger than capacity, which is not copied in part. */
int c_client_extract_one(const uint8_t* archive, size_t size, const char* name, uint8_t* out, size_t capacity,
                         size_t* got, int* files) {
    vorlix_source source;
    vorlix_file_sink sink;
    struct c_client_files back;
    int status = 0;
    int result;
    memset(&source, 0, sizeof source);
    source.bytes = archive;
    source.size = size;
    memset(&back, 0, sizeof back);
    sink.begin = c_client_begin;
    sink.bytes = c_client_bytes;
    sink.end = c_client_end;
    sink.user = &back;
    result = vorlix_extract_file(&source, name, NULL, &sink, &status);
    *files = back.count;
    *got = 0;
    if (back.count > 0 && back.bytes[0].size <= capacity) {
        /* An empty file has no block, so there is no pointer to copy from. */
        if (back.bytes[0].size > 0) memcpy(out, back.bytes[0].data, back.bytes[0].size);
        *got = back.bytes[0].size;
    }
    c_client_free_files(&back);
    return result;
}

/* Returns nonzero, which asks for a stop, once the counter has run down: with 3 at the start the
   calls leave 2, 1 and 0, and the third one stops. Further calls would ask for it again. */
static int c_client_stop(void* user, uint64_t done, uint64_t total) {
    int* calls_left = (int*)user;
    (void)done;
    (void)total;
    return --*calls_left <= 0;
}

/* Returns the library's code, or -1 for more than 8 files, in which case nothing is run and
   *written is not set. Otherwise *written is the number of bytes that reached the sink before
   compression ended. */
int c_client_cancelled_compression(const vorlix_buffer* files, size_t count, int stop_at, size_t* written) {
    struct c_client_reader readers[8];
    vorlix_entry entries[8];
    struct c_client_growing out;
    vorlix_options options;
    /* A local copy that the progress callback counts down through options.progress_user. */
    int calls_left = stop_at;
    size_t k;
    int result;
    if (count > 8) return -1;
    memset(&out, 0, sizeof out);
    for (k = 0; k < count; ++k) {
        readers[k].data = files[k].data;
        readers[k].size = files[k].size;
        readers[k].at = 0;
        readers[k].piece = 4096;
        entries[k].name = files[k].name;
        entries[k].size = files[k].size;
        entries[k].read = c_client_read;
        entries[k].user = &readers[k];
    }
    vorlix_options_init(&options, sizeof options);
    options.level = 1;
    options.progress = c_client_stop;
    options.progress_user = &calls_left;
    result = vorlix_compress_stream(entries, count, &options, c_client_append, &out, NULL);
    *written = out.size;
    /* The bytes themselves do not matter here, just how many there were, so the block is freed on
       success and failure alike. */
    free(out.data);
    return result;
}

/* Returns 0, or the number of the first check that failed. The checks build on one another: the
   larger struct is first refused, then filled, then passed on with its extra field clear and set. */
int c_client_options_checks(void) {
    /* A caller whose header is newer than the library: a larger struct. */
    struct newer {
        /* Must stay the first member: the library is given its address together with the size of
           the whole struct, so the later field has to lie behind it. */
        vorlix_options options;
        uint64_t later_field;
    } newer;
    vorlix_options options;
    vorlix_source source;
    int level = -1;
    const uint8_t junk[4] = {1, 2, 3, 4};
    /* A pattern that is neither 0 nor a default shows both what a call left alone and what it
       cleared. */
    memset(&newer, 0x5a, sizeof newer);
    if (vorlix_options_init(&newer.options, sizeof(vorlix_options) - 1) != VORLIX_BAD_ARGUMENT) return 1;
    /* The refused call must not have written anything, so size still holds the pattern. The two
       constants cover size_t of 8 and of 4 bytes. */
    if (newer.options.size != (size_t)0x5a5a5a5a5a5a5a5aull && newer.options.size != (size_t)0x5a5a5a5au) return 2;
    if (vorlix_options_init(NULL, sizeof options) != VORLIX_BAD_ARGUMENT) return 3;
    if (vorlix_options_init(&options, sizeof options) != VORLIX_OK) return 4;
    if (options.size != sizeof options || options.level != 5 || options.threads != 0 || options.bare != 0 ||
        options.progress != NULL || options.progress_user != NULL || options.memory_limit != 0)
        return 5;
    if (vorlix_options_init(&newer.options, sizeof newer) != VORLIX_OK) return 6;
    /* The full size given must be recorded and the bytes beyond the known fields cleared, not just
       the known fields set. */
    if (newer.options.size != sizeof newer || newer.later_field != 0 || newer.options.level != 5) return 7;
    memset(&source, 0, sizeof source);
    /* Four bytes that are no archive: the answer VORLIX_NOT_AN_ARCHIVE then shows that the options
       were accepted and the data was looked at. */
    source.bytes = junk;
    source.size = sizeof junk;
    /* Unknown fields left 0 are taken; one set is refused, not ignored. */
    if (vorlix_list_stream(&source, &newer.options, &level, NULL, NULL, NULL) != VORLIX_NOT_AN_ARCHIVE) return 8;
    /* The source is unchanged, so the different answer can come from the options alone, which must
       therefore be judged before the data. */
    newer.later_field = 1;
    if (vorlix_list_stream(&source, &newer.options, &level, NULL, NULL, NULL) != VORLIX_BAD_ARGUMENT) return 9;
    /* A struct never filled by vorlix_options_init. */
    options.size = 0;
    if (vorlix_list_stream(&source, &options, &level, NULL, NULL, NULL) != VORLIX_BAD_ARGUMENT) return 10;
    return 0;
}

/* Extracts under a memory limit and returns the library's code. *files counts the files that were
   begun, even if the extraction then failed. */
int c_client_limited_extraction(const uint8_t* archive, size_t size, uint64_t memory_limit, int seekable,
                                int* files) {
    struct c_client_reader reader;
    struct c_client_files back;
    vorlix_source source;
    vorlix_file_sink sink;
    vorlix_options options;
    int exit_status = -1;
    int result;
    memset(&back, 0, sizeof back);
    memset(&source, 0, sizeof source);
    reader.data = archive;
    reader.size = size;
    reader.at = 0;
    /* Small pieces make the library put its input together from many short reads. */
    reader.piece = 7;
    source.read = c_client_read;
    /* If this is skipped, seek and length stay null from the memset, and bare is set below to
       match. */
    if (seekable) {
        source.seek = c_client_seek;
        source.length = c_client_length;
    }
    source.user = &reader;
    sink.begin = c_client_begin;
    sink.bytes = c_client_bytes;
    sink.end = c_client_end;
    sink.user = &back;
    vorlix_options_init(&options, sizeof options);
    options.memory_limit = memory_limit;
    options.bare = !seekable;
    result = vorlix_extract_stream(&source, &options, &sink, &exit_status);
    *files = back.count;
    c_client_free_files(&back);
    return result;
}

/* Counts progress calls, keeps the last figures, and stops at a given call. */
struct c_client_progress {
    int calls;
    int stop_at;
    /* Set once and never cleared, so one bad call among many is still seen at the end. */
    int backwards;
    uint64_t done;
    uint64_t total;
};

static int c_client_count_progress(void* user, uint64_t done, uint64_t total) {
    struct c_client_progress* p = (struct c_client_progress*)user;
    /* The first call has nothing to be compared with. After it, done may stay the same but not
       fall, and total must not change. */
    if (p->calls > 0 && (done < p->done || total != p->total)) p->backwards = 1;
    ++p->calls;
    p->done = done;
    p->total = total;
    /* Asks for a stop at call number stop_at and at any after it; the test for above 0 makes 0
       mean no stop. */
    return p->stop_at > 0 && p->calls >= p->stop_at;
}

/* Default options with the given form and a progress counter that stops at
 * call `stop_at` (0: never). */
static void c_client_counted_options(vorlix_options* options, struct c_client_progress* progress, int bare,
                                     int stop_at) {
    memset(progress, 0, sizeof *progress);
    progress->stop_at = stop_at;
    vorlix_options_init(options, sizeof *options);
    options->bare = bare;
    options->progress = c_client_count_progress;
    /* The options keep a pointer to the counter, so it must live as long as they are in use. */
    options->progress_user = progress;
}

/* Compresses buffers while counting progress. *calls is the number of calls, negated if the
   progress ran backwards or its total changed. Returns the library's code, or -1 if a failed call
   left an archive or a size behind; after a success the archive belongs to the caller. */
int c_client_buffers_with_options(const vorlix_buffer* files, size_t count, int level, int bare,
                                  uint64_t memory_limit, int stop_at, int* calls, uint64_t* done, uint64_t* total,
                                  uint8_t** archive, size_t* archive_size) {
    struct c_client_progress progress;
    vorlix_options options;
    int result;
    /* Comes before level and memory_limit are set, since it resets the options to their defaults. */
    c_client_counted_options(&options, &progress, bare, stop_at);
    options.level = level;
    options.memory_limit = memory_limit;
    *archive = (uint8_t*)&progress; /* must be set by the call */
    result = vorlix_compress_buffers_options(files, count, &options, archive, archive_size);
    *calls = progress.backwards ? -progress.calls : progress.calls;
    *done = progress.done;
    *total = progress.total;
    if (result != VORLIX_OK && (*archive != NULL || *archive_size != 0)) return -1;
    return result;
}

/* Tests or extracts an archive in memory while counting progress; *calls is negated as in
   c_client_buffers_with_options. *result_count depends on the mode: with test it is what the
   library stores there, otherwise the number of files extracted. */
int c_client_read_buffers_with_options(const uint8_t* archive, size_t size, int test, int bare, int stop_at,
                                       int* calls, uint64_t* done, uint64_t* total, int* result_count) {
    struct c_client_progress progress;
    vorlix_options options;
    int result;
    c_client_counted_options(&options, &progress, bare, stop_at);
    *result_count = -1;
    if (test) {
        result = vorlix_test_buffers_options(archive, size, &options, result_count, NULL);
    } else {
        vorlix_buffer* files = (vorlix_buffer*)&progress; /* must be set by the call */
        size_t count = 99;
        vorlix_not_returned* left = NULL;
        size_t left_count = 0;
        result = vorlix_extract_buffers_options(archive, size, &options, &files, &count, &left, &left_count);
        /* A failed extraction must hand out nothing. This is checked before the frees, which would
           otherwise be given the pointer preset above if the call had left it in place. */
        if (result != VORLIX_OK && (files != NULL || count != 0 || left != NULL || left_count != 0)) return -1;
        *result_count = (int)count;
        vorlix_free_buffers(files, count);
        vorlix_free_not_returned(left, left_count);
    }
    *calls = progress.backwards ? -progress.calls : progress.calls;
    *done = progress.done;
    *total = progress.total;
    return result;
}
