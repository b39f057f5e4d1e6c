/* SPDX-License-Identifier: MIT */
/* The functions of c_interface_client.c, the C client of the C interface,
 * for the C++ tests that drive it. */
#ifndef VORLIX_TESTS_C_INTERFACE_CLIENT_H
#define VORLIX_TESTS_C_INTERFACE_CLIENT_H

#include "vorlix/vorlix.h"

#ifdef __cplusplus
extern "C" {
#endif

/* sizeof(vorlix_buffer) and the offsets of name, data, size, as C has them. */
void c_client_buffer_layout(size_t layout[4]);

/* The version macros as C sees them. */
const char* c_client_version_string(void);
long c_client_version_number(void);
void c_client_version_parts(int parts[3]);

/* Archives `files` at `level` (the archive stays with the caller, freed
 * with vorlix_free_archive) and extracts it again; 0 when every file came
 * back as it went in, else the number of the first step that failed. */
int c_client_round_trip(const vorlix_buffer* files, size_t count, int level, uint8_t** archive, size_t* archive_size);

/* 0 when extracting `bytes` under `memory_limit` (0: none) fails as it must
 * (a result that is not VORLIX_OK, kept in *result; nothing handed out; a
 * reason given), else the number of the check that did not hold. */
int c_client_refuses(const uint8_t* bytes, size_t size, uint64_t memory_limit, int* result);

/* Streams `count` buffers through vorlix_compress_stream at `level`, each
 * entry's reader handing out at most `piece` bytes a call and claiming
 * `claimed[k]` bytes (NULL: the real sizes); the archive is gathered into a
 * malloc block (freed with free). `outcomes` gets count values. Then
 * extracts it with vorlix_extract_stream from a reader that can seek (or
 * not, with `seekable` 0: then read as bare) into fresh buffers, and
 * compares. 0 when all holds, else the number of the first failed step. */
int c_client_stream_round_trip(const vorlix_buffer* files, size_t count, const uint64_t* claimed, int level, int bare,
                               size_t piece, int seekable, uint8_t** archive, size_t* archive_size, int* outcomes);

/* vorlix_list_stream over the archive in memory: the level, the names
 * joined by '\n' into `names` (of `capacity` bytes), the sum of the sizes,
 * the checksums flag; returns the call's result. */
int c_client_list(const uint8_t* archive, size_t size, int* level, char* names, size_t capacity, uint64_t* total,
                  int* has_checksums);

/* vorlix_extract_file of `name`: the bytes handed over are copied into
 * `out` (of `capacity` bytes), *got their number, *files the number of
 * begin calls; returns the call's result. */
int c_client_extract_one(const uint8_t* archive, size_t size, const char* name, uint8_t* out, size_t capacity,
                         size_t* got, int* files);

/* vorlix_compress_stream of `files` whose progress callback stops the run
 * at its `stop_at`-th call; returns the call's result, *written the bytes
 * the writer took. */
int c_client_cancelled_compression(const vorlix_buffer* files, size_t count, int stop_at, size_t* written);

/* The size rules of vorlix_options from C: a size below the struct's is
 * refused, a larger one (a newer header) is filled with zeros and taken
 * while the bytes this library does not know stay 0. 0 when all holds,
 * else the number of the first failed check. */
int c_client_options_checks(void);
/* vorlix_extract_stream of the archive read through a reader (7 bytes a
 * call; `seekable` 0: no seek, read as bare) under `memory_limit`;
 * *files the number of files the sink was offered; returns the result. */
int c_client_limited_extraction(const uint8_t* archive, size_t size, uint64_t memory_limit, int seekable,
                                int* files);
/* vorlix_compress_buffers_options at `level`, `bare`, under `memory_limit`,
 * with a progress function that stops the run at its `stop_at`-th call (0:
 * never). *calls the number of progress calls (negative when done went
 * backwards or total changed), *done and *total the last figures; the
 * archive as vorlix_compress_buffers gives it. Returns the result (-1 when
 * a failed call handed out an archive). */
int c_client_buffers_with_options(const vorlix_buffer* files, size_t count, int level, int bare,
                                  uint64_t memory_limit, int stop_at, int* calls, uint64_t* done, uint64_t* total,
                                  uint8_t** archive, size_t* archive_size);

/* Reads an archive held in memory with options: `test` 0 extracts it
 * (vorlix_extract_buffers_options: *result_count is the number of files
 * handed out), 1 tests it (vorlix_test_buffers_options: *result_count is the
 * exit status). Progress as c_client_buffers_with_options counts it; a stop
 * at call `stop_at` (0: never). -1 when a failed extraction handed out
 * files. */
int c_client_read_buffers_with_options(const uint8_t* archive, size_t size, int test, int bare, int stop_at,
                                       int* calls, uint64_t* done, uint64_t* total, int* result_count);
#ifdef __cplusplus
}
#endif

#endif
