/* SPDX-License-Identifier: MIT */
/* An example user of the vorlix C interface, built against an installed
 * vorlix through pkg-config (examples/pkgconfig/Makefile), linked to the
 * shared library or the static one:
 *
 *     round_trip_c VORLIX_COMMAND FILE
 *
 * Archives FILE in memory and extracts it again, checks that the archive has
 * the bytes the vorlix command writes for the same file (the bare form, which
 * holds no time: --bare) and that a damaged archive is refused. Prints
 * what it checked; exit status 0 when every check held. */
#define _POSIX_C_SOURCE 200809L

#include <vorlix/vorlix.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { LEVEL = 1 }; /* the smallest model memory of the coding levels */

static int failures = 0;

static void check(int holds, const char* what) {
    printf("%s: %s\n", holds ? "ok" : "FAILED", what);
    if (!holds) ++failures;
}

/* The whole of `path` in a malloc block (one byte at least); NULL when it cannot be read. */
static unsigned char* read_file(const char* path, size_t* size) {
    FILE* in = fopen(path, "rb");
    if (!in) return NULL;
    size_t capacity = 1 << 16, used = 0;
    unsigned char* bytes = malloc(capacity);
    while (bytes) {
        used += fread(bytes + used, 1, capacity - used, in);
        if (used < capacity) break;
        unsigned char* grown = realloc(bytes, capacity *= 2);
        if (!grown) free(bytes);
        bytes = grown;
    }
    if (ferror(in)) {
        free(bytes);
        bytes = NULL;
    }
    fclose(in);
    *size = used;
    return bytes;
}

static int write_file(const char* path, const unsigned char* bytes, size_t size) {
    FILE* out = fopen(path, "wb");
    if (!out) return 0;
    const int written = fwrite(bytes, 1, size, out) == size;
    return fclose(out) == 0 && written;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: round_trip_c VORLIX_COMMAND FILE\n");
        return 2;
    }
    size_t size = 0;
    unsigned char* original = read_file(argv[2], &size);
    if (!original) {
        fprintf(stderr, "round_trip_c: cannot read %s\n", argv[2]);
        return 2;
    }
    printf("vorlix library %s (headers %s), %zu bytes\n", vorlix_version(), VORLIX_VERSION_STRING, size);
    check(strcmp(vorlix_version(), VORLIX_VERSION_STRING) == 0, "the library is the version of its headers");

    /* In memory. */
    const vorlix_buffer input = {"input", original, size};
    uint8_t* archive = NULL;
    size_t archive_size = 0;
    const int compressed = vorlix_compress_buffers_form(&input, 1, LEVEL, 1, &archive, &archive_size);
    check(compressed == 0, "vorlix_compress_buffers_form archived the file");
    if (compressed != 0) printf("  %s\n", vorlix_last_error());
    vorlix_buffer* files = NULL;
    size_t count = 0;
    const int extracted = compressed == 0 ? vorlix_extract_buffers(archive, archive_size, &files, &count) : -1;
    check(extracted == 0 && count == 1 && strcmp(files[0].name, "input") == 0 && files[0].size == size &&
              memcmp(files[0].data, original, size) == 0,
          "vorlix_extract_buffers gives back the file");
    vorlix_free_buffers(files, count);

    /* The command line on the same bytes: "vorlix --bare -1 input" in a fresh directory writes input.vorlix. */
    char work[] = "/tmp/vorlix_c_example_XXXXXX";
    if (compressed == 0 && mkdtemp(work)) {
        char path[sizeof work + 32], command[4096];
        snprintf(path, sizeof path, "%s/input", work);
        const int copied = write_file(path, original, size);
        snprintf(command, sizeof command, "cd '%s' && '%s' --bare -%d input > output.txt", work, argv[1], LEVEL);
        check(copied && system(command) == 0, "the vorlix command archived the file");
        snprintf(path, sizeof path, "%s/input.vorlix", work);
        size_t from_command_size = 0;
        unsigned char* from_command = read_file(path, &from_command_size);
        check(from_command && from_command_size == archive_size && memcmp(from_command, archive, archive_size) == 0,
              "vorlix_compress_buffers_form wrote the same bytes as the vorlix command");
        free(from_command);
        snprintf(command, sizeof command, "rm -rf '%s'", work);
        if (system(command) != 0) fprintf(stderr, "round_trip_c: could not remove %s\n", work);
    } else {
        check(0, "a work directory for the vorlix command");
    }

    /* The archive cut short: refused as truncated, with a reason and nothing
     * handed out. */
    if (compressed == 0) {
        files = NULL;
        count = 1;
        const int refused = vorlix_extract_buffers(archive, archive_size / 2, &files, &count);
        check(refused == VORLIX_TRUNCATED && files == NULL && count == 0 && vorlix_last_error()[0] != '\0',
              "half of the archive is refused as truncated, with a reason");
        if (refused != VORLIX_TRUNCATED) printf("  %s: %s\n", vorlix_result_name(refused), vorlix_last_error());
    }
    vorlix_free_archive(archive);
    free(original);
    return failures == 0 ? 0 : 1;
}
