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

#ifdef __cplusplus
}
#endif

#endif
