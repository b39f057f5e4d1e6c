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

/* Extracts an archive held in memory; on success *files is an array of
 * *count buffers, freed as a whole with vorlix_free_buffers. */
VORLIX_API int vorlix_extract_buffers(const uint8_t* archive, size_t archive_size, vorlix_buffer** files,
                                      size_t* count);
VORLIX_API void vorlix_free_buffers(vorlix_buffer* files, size_t count);

VORLIX_API const char* vorlix_last_error(void);

#ifdef __cplusplus
}
#endif

#endif /* VORLIX_H */
