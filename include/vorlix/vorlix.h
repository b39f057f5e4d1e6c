/* SPDX-License-Identifier: MIT */
/* The vorlix library's C interface, for bindings from other languages: the
 * in-memory calls of vorlix.hpp over the same code. Every function returns 0
 * on success and -1 on failure; vorlix_last_error() then gives the reason
 * (a text owned by the library, valid in the calling thread until its next
 * call). Buffers handed out are released with the matching free function. */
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
 * checksum differs fails the call. */
VORLIX_API int vorlix_extract_buffers(const uint8_t* archive, size_t archive_size, vorlix_buffer** files,
                                      size_t* count);
VORLIX_API void vorlix_free_buffers(vorlix_buffer* files, size_t count);

/* Decodes an archive held in memory and checks every checksum, keeping
 * nothing: returns 0 when the test ran, with *exit_status 0 (all holds), 1
 * (a trailer that cannot be checked) or 2 (a file or the data is damaged);
 * -1 when the archive could not be read at all (vorlix_last_error says why).
 * *has_checksums, if not null, says whether the archive carries them. */
VORLIX_API int vorlix_test_buffers(const uint8_t* archive, size_t archive_size, int* exit_status,
                                   int* has_checksums);

VORLIX_API const char* vorlix_last_error(void);

#ifdef __cplusplus
}
#endif

#endif /* VORLIX_H */
