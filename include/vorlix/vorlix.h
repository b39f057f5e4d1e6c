/* SPDX-License-Identifier: MIT */
/* The vorlix library's C interface, for bindings from other languages: the
 * in-memory calls of vorlix.hpp over the same code. Every function that
 * returns int returns a vorlix_result: VORLIX_OK (0) on success, another
 * code on failure; vorlix_last_error() then gives the reason (a text owned
 * by the library, valid in the calling thread until its next call).
 * (Before 0.1's results, failures returned -1: a caller that tests for
 * "not 0" reads both alike.) Buffers handed out are released with the
 * matching free function. */
#ifndef VORLIX_H
#define VORLIX_H

#include <stddef.h>
#include <stdint.h>

#include "vorlix/vorlix_export.h"
#include "vorlix/vorlix_version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a call came to. The numbers are part of the ABI: a value once given
 * keeps its meaning, and new results take new numbers. */
typedef enum vorlix_result {
    VORLIX_OK = 0,
    VORLIX_NOT_AN_ARCHIVE = 1,     /* the bytes do not begin as an archive does */
    VORLIX_BAD_HEADER = 2,         /* the header's list of files is malformed */
    VORLIX_TRUNCATED = 3,          /* the archive ends before its data does */
    VORLIX_DATA_AFTER_END = 4,     /* bytes follow where the coded data must end */
    VORLIX_DAMAGED = 5,            /* a checksum does not hold, or the trailer is damaged */
    VORLIX_OUT_OF_MEMORY = 6,      /* the system refused memory the run needs */
    VORLIX_MEMORY_LIMIT = 7,       /* the run would need more than the caller's memory limit */
    VORLIX_IO_ERROR = 8,           /* reading or writing a file or a caller's stream failed */
    VORLIX_BAD_ARGUMENT = 9,       /* a level, thread count, pointer or option out of range */
    VORLIX_UNSAFE_NAME = 10,       /* a name that cannot be stored or written safely */
    VORLIX_NOTHING_TO_DO = 11,     /* compression was given no file it could read */
    VORLIX_CANCELLED = 12,         /* the caller's progress callback asked to stop */
    VORLIX_NOT_FOUND = 13          /* a named file or entry is not there */
} vorlix_result;

/* The result's name as written above ("VORLIX_TRUNCATED"); "VORLIX_UNKNOWN"
 * for a number this library does not know. The text is static. */
VORLIX_API const char* vorlix_result_name(int result);

typedef struct vorlix_buffer {
    const char* name; /* NUL-terminated stored name */
    const uint8_t* data;
    size_t size;
} vorlix_buffer;

/* The library's version, "MAJOR.MINOR[.PATCH]": VORLIX_VERSION_STRING of the
 * headers it was built with. */
VORLIX_API const char* vorlix_version(void);

/* Archives `count` named buffers at `level` (0..9); on success *archive and
 * *archive_size hold the archive's bytes, freed with vorlix_free_archive. */
VORLIX_API int vorlix_compress_buffers(const vorlix_buffer* files, size_t count, int level, uint8_t** archive,
                                       size_t* archive_size);
VORLIX_API void vorlix_free_archive(uint8_t* archive);

/* The same; with `bare` not 0, the bare format without the trailer of
 * checksums after the coded data (vorlix_compress_buffers writes the
 * trailer). */
VORLIX_API int vorlix_compress_buffers_form(const vorlix_buffer* files, size_t count, int level, int bare,
                                            uint8_t** archive, size_t* archive_size);

/* Extracts an archive held in memory; on success *files is an array of
 * *count buffers, freed as a whole with vorlix_free_buffers. A file whose
 * checksum differs fails the call (VORLIX_DAMAGED). A file whose stored
 * name is unsafe, or whose name was met before, is not returned: see
 * vorlix_extract_buffers_reporting. */
VORLIX_API int vorlix_extract_buffers(const uint8_t* archive, size_t archive_size, vorlix_buffer** files,
                                      size_t* count);
VORLIX_API void vorlix_free_buffers(vorlix_buffer* files, size_t count);

/* Why a file of the archive is not among the returned ones. */
typedef enum vorlix_not_returned_reason {
    VORLIX_NAME_UNSAFE = 1,            /* empty, absolute or with a .. component */
    VORLIX_NAME_MET_AGAIN_EQUAL = 2,   /* a name met before; its bytes equal the file returned */
    VORLIX_NAME_MET_AGAIN_DIFFERS = 3, /* a name met before; its bytes differ from the file returned */
    VORLIX_NOT_KEPT = 4                /* it could not be kept in memory */
} vorlix_not_returned_reason;

typedef struct vorlix_not_returned {
    const char* name; /* NUL-terminated stored name */
    int64_t size;     /* bytes listed in the archive */
    int reason;       /* a vorlix_not_returned_reason */
} vorlix_not_returned;

/* vorlix_extract_buffers with a memory limit in bytes (0: none; an archive
 * whose level needs more, as vorlix_memory_for_level says, is refused with
 * VORLIX_MEMORY_LIMIT before that memory is taken) and, when
 * `not_returned` is not null, every file of the archive that is not
 * returned in header order in *not_returned (*not_returned_count of them,
 * freed with vorlix_free_not_returned). `not_returned` and
 * `not_returned_count` are both null or both not. */
VORLIX_API int vorlix_extract_buffers_reporting(const uint8_t* archive, size_t archive_size, uint64_t memory_limit,
                                                vorlix_buffer** files, size_t* count,
                                                vorlix_not_returned** not_returned, size_t* not_returned_count);
VORLIX_API void vorlix_free_not_returned(vorlix_not_returned* files, size_t count);

/* The memory in bytes a run at `level` (0 to 9) needs at most (the figures
 * of the command line's usage text); 0 for another level. */
VORLIX_API uint64_t vorlix_memory_for_level(int level);

/* Decodes an archive held in memory and checks every checksum, keeping
 * nothing: returns VORLIX_OK when the test ran, with *exit_status 0 (all
 * holds), 1 (a trailer that cannot be checked) or 2 (a file or the data is
 * damaged); another result when the archive could not be read to its end
 * (vorlix_last_error says why).
 * *has_checksums, if not null, says whether the archive carries them. */
VORLIX_API int vorlix_test_buffers(const uint8_t* archive, size_t archive_size, int* exit_status,
                                   int* has_checksums);

VORLIX_API const char* vorlix_last_error(void);

/* Streaming. The calls below return a vorlix_result (VORLIX_OK is 0);
 * vorlix_last_error() then says why a call failed. Every callback gets the
 * `user` pointer given with it. */

/* Fills up to `capacity` bytes of `buffer`; returns how many, 0 at the end,
 * -1 on failure. */
typedef int64_t (*vorlix_read_fn)(void* user, uint8_t* buffer, size_t capacity);
/* Takes all `count` bytes; returns 0, or not 0 on failure. */
typedef int (*vorlix_write_fn)(void* user, const uint8_t* bytes, size_t count);
/* Bytes of file data done of the run's total; returns 0 to go on, not 0 to
 * stop the run, which then returns VORLIX_CANCELLED and leaves no archive
 * and no partial file behind (a file sink has end(user, 0) called). */
typedef int (*vorlix_progress_fn)(void* user, uint64_t done, uint64_t total);

/* The options of a run. The struct begins with its own size, so that the
 * library reads only the fields a caller's header has and takes the
 * defaults for the rest: fill it with vorlix_options_init(&options,
 * sizeof options) before setting any field. (libvorlix.so.0's struct had
 * no size and no memory limit; its calls and this struct do not mix.) */
typedef struct vorlix_options {
    size_t size; /* sizeof(vorlix_options) as the caller's header gives it */
    int level;   /* 0 (store) to 9; compression only */
    int threads; /* 0: the library's choice */
    int bare;    /* not 0: write or read the bare format, without the trailer */
    vorlix_progress_fn progress; /* may be NULL */
    void* progress_user;
    /* The most memory in bytes the run may need (0: no limit). A level, or
     * an archive of a level, that needs more (vorlix_memory_for_level) is
     * refused with VORLIX_MEMORY_LIMIT before that memory is taken. */
    uint64_t memory_limit;
} vorlix_options;

/* Sets the `size` bytes at `options` to the defaults (level 5, threads 0,
 * bare 0, no progress, no memory limit; any field this library does not
 * know, 0) and options->size to `size`. VORLIX_BAD_ARGUMENT, writing
 * nothing, for a null pointer or a size below this struct's first form.
 * A call given options with a larger size than this library knows accepts
 * them only when every byte it does not know is 0. */
VORLIX_API int vorlix_options_init(vorlix_options* options, size_t size);

/* Archives `count` named buffers with `options` (NULL: the defaults): the
 * level, the bare form, progress with its cancel (VORLIX_CANCELLED, and
 * nothing handed out) and the memory limit (a level above it is refused with
 * VORLIX_MEMORY_LIMIT before anything is taken). The buffers are read in
 * place, not copied. On success as vorlix_compress_buffers. */
VORLIX_API int vorlix_compress_buffers_options(const vorlix_buffer* files, size_t count,
                                               const vorlix_options* options, uint8_t** archive,
                                               size_t* archive_size);

/* vorlix_extract_buffers_reporting with `options` (NULL: the defaults): the
 * bare form, the memory limit, and progress with its cancel
 * (VORLIX_CANCELLED, and nothing handed out). */
VORLIX_API int vorlix_extract_buffers_options(const uint8_t* archive, size_t archive_size,
                                              const vorlix_options* options, vorlix_buffer** files, size_t* count,
                                              vorlix_not_returned** not_returned, size_t* not_returned_count);

/* vorlix_test_buffers with `options` (NULL: the defaults): the bare form, the
 * memory limit, and progress with its cancel (VORLIX_CANCELLED). */
VORLIX_API int vorlix_test_buffers_options(const uint8_t* archive, size_t archive_size,
                                           const vorlix_options* options, int* exit_status, int* has_checksums);

/* One file of a streamed compression: the header lists each size before any
 * data. `read` is called when the file's turn comes, until it has given
 * `size` bytes or ended; fewer bytes are stored as bytes 255 and more are
 * not stored, and the file's outcome is VORLIX_FILE_CHANGED: the archive
 * stays valid either way. */
typedef struct vorlix_entry {
    const char* name; /* NUL-terminated stored name */
    uint64_t size;    /* below 2 GiB */
    vorlix_read_fn read;
    void* user;
} vorlix_entry;

/* What became of one file. */
typedef enum vorlix_file_outcome {
    VORLIX_FILE_ARCHIVED = 0,
    VORLIX_FILE_CHANGED = 1,       /* archived, but its reader gave fewer or more bytes than its size */
    VORLIX_FILE_LEFT_OUT = 2,
    VORLIX_FILE_EXTRACTED = 3,
    VORLIX_FILE_IDENTICAL = 4,
    VORLIX_FILE_DIFFERS = 5,
    VORLIX_FILE_NOT_EXTRACTED = 6, /* the sink refused it, or its name is unsafe */
    VORLIX_FILE_DAMAGED = 7,       /* its checksum differs: handed over, then end(user, 0) */
    VORLIX_FILE_VERIFIED = 8,
    VORLIX_FILE_UNCHECKED = 9
} vorlix_file_outcome;

/* Compresses `count` entries in order; the archive's bytes go to `write` as
 * they are made, the same bytes vorlix_compress_buffers_form makes of the
 * same data. `outcomes`, if not NULL, gets `count` vorlix_file_outcome
 * values. `options` may be NULL (the defaults). Memory held beyond the
 * models' is a bounded part of one file at a time. On a failure or a cancel,
 * what `write` was given is not an archive. */
VORLIX_API int vorlix_compress_stream(const vorlix_entry* entries, size_t count, const vorlix_options* options,
                                      vorlix_write_fn write, void* write_user, int* outcomes);

/* An archive to read: `bytes`/`size` in memory when `read` is NULL;
 * otherwise the reader, with `seek` (to an absolute offset; returns 0 on
 * success) and `length` (the whole size, -1 if not known) where the caller
 * can. Without seek and length the archive is read as the bare format, and
 * options->bare must be set. */
typedef struct vorlix_source {
    const uint8_t* bytes;
    size_t size;
    vorlix_read_fn read;
    int (*seek)(void* user, uint64_t offset);
    int64_t (*length)(void* user);
    void* user;
} vorlix_source;

/* Where extracted files go: begin (returns 0 to take the file; not 0: the
 * file is decoded and dropped), bytes in pieces, end with complete 1, or 0
 * when the file is not whole (its end returning not 0 makes it not
 * extracted). Unsafe names are never handed over. */
typedef struct vorlix_file_sink {
    int (*begin)(void* user, const char* name, uint64_t size);
    vorlix_write_fn bytes;
    int (*end)(void* user, int complete);
    void* user;
} vorlix_file_sink;

/* Extracts every file to `sink`. *exit_status (if not NULL) as for
 * vorlix_test_buffers: 0 all well, 1 some file not taken, 2 damaged. */
VORLIX_API int vorlix_extract_stream(const vorlix_source* archive, const vorlix_options* options,
                                     const vorlix_file_sink* sink, int* exit_status);

/* Extracts the file stored as `name` (the first of that name), decoding up
 * to it and stopping after it; VORLIX_NOT_FOUND when the header has no such
 * name. */
VORLIX_API int vorlix_extract_file(const vorlix_source* archive, const char* name, const vorlix_options* options,
                                   const vorlix_file_sink* sink, int* exit_status);

/* Called once per file of a listing, in header order; returns 0 to go on. */
typedef int (*vorlix_listed_fn)(void* user, const char* name, uint64_t size);

/* Reads the header (and the trailer when the source can seek) and decodes
 * nothing: *level (if not NULL) is the archive's level, `each` (may be NULL)
 * hears every file, *has_checksums (if not NULL) whether a trailer with
 * checksums was found. */
VORLIX_API int vorlix_list_stream(const vorlix_source* archive, const vorlix_options* options, int* level,
                                  vorlix_listed_fn each, void* each_user, int* has_checksums);

#ifdef __cplusplus
}
#endif

#endif /* VORLIX_H */
