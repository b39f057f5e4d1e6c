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

void c_client_buffer_layout(size_t layout[4]) {
    layout[0] = sizeof(vorlix_buffer);
    layout[1] = offsetof(vorlix_buffer, name);
    layout[2] = offsetof(vorlix_buffer, data);
    layout[3] = offsetof(vorlix_buffer, size);
}

const char* c_client_version_string(void) { return VORLIX_VERSION_STRING; }

long c_client_version_number(void) { return VORLIX_VERSION_NUMBER; }

void c_client_version_parts(int parts[3]) {
    parts[0] = VORLIX_VERSION_MAJOR;
    parts[1] = VORLIX_VERSION_MINOR;
    parts[2] = VORLIX_VERSION_PATCH;
}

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
    if (back == NULL || back_count != count) step = 4;
    for (k = 0; step == 0 && k < count; ++k) {
        if (strcmp(back[k].name, files[k].name) != 0) step = 5;
        else if (back[k].size != files[k].size) step = 6;
        else if (back[k].size > 0 && memcmp(back[k].data, files[k].data, back[k].size) != 0) step = 7;
        else if (back[k].data == NULL) step = 8;
    }
    vorlix_free_buffers(back, back_count);
    return step;
}

int c_client_refuses(const uint8_t* bytes, size_t size, uint64_t memory_limit, int* result) {
    vorlix_buffer* back = (vorlix_buffer*)&back; /* must come back null */
    size_t count = 99;
    vorlix_not_returned* left = (vorlix_not_returned*)&left;
    size_t left_count = 99;
    *result = vorlix_extract_buffers_reporting(bytes, size, memory_limit, &back, &count, &left, &left_count);
    if (*result == VORLIX_OK) {
        vorlix_free_buffers(back, count);
        vorlix_free_not_returned(left, left_count);
        return 1;
    }
    if (back != NULL || count != 0 || left != NULL || left_count != 0) return 2;
    if (vorlix_last_error()[0] == '\0') return 3;
    if (strcmp(vorlix_result_name(*result), "VORLIX_UNKNOWN") == 0) return 4;
    /* The call without the report fails alike (with no limit, only where
     * the limit is not the reason). */
    if (memory_limit == 0 && vorlix_extract_buffers(bytes, size, &back, &count) != *result) return 5;
    return 0;
}
