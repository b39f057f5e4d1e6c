/* SPDX-License-Identifier: MIT */
/* The vorlix C interface loaded at run time, as a binding from another
 * language loads it: dlopen the shared library by its soname, look up the
 * functions by name, and make a round trip in memory. Only the types and
 * version macros come from vorlix/vorlix.h; the program is not linked
 * against vorlix.
 *
 *     dlopen_round_trip LIBRARY FILE      (LIBRARY: libvorlix.so.1, or a path)
 *
 * Prints what it checked; exit status 0 when every check held. */
#include <vorlix/vorlix.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef const char* version_call(void);
typedef int compress_call(const vorlix_buffer*, size_t, int, uint8_t**, size_t*);
typedef void free_archive_call(uint8_t*);
typedef int extract_call(const uint8_t*, size_t, vorlix_buffer**, size_t*);
typedef void free_buffers_call(vorlix_buffer*, size_t);
typedef const char* last_error_call(void);

static int failures = 0;

static void check(int holds, const char* what) {
    printf("%s: %s\n", holds ? "ok" : "FAILED", what);
    if (!holds) ++failures;
}

/* dlsym's object pointer as a function pointer: POSIX guarantees the conversion. */
static void* symbol(void* library, const char* name) {
    void* found = dlsym(library, name);
    if (!found) printf("FAILED: %s not found: %s\n", name, dlerror());
    return found;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: dlopen_round_trip LIBRARY FILE\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        printf("FAILED: dlopen %s: %s\n", argv[1], dlerror());
        return 1;
    }
    version_call* version;
    compress_call* compress;
    free_archive_call* free_archive;
    extract_call* extract;
    free_buffers_call* free_buffers;
    last_error_call* last_error;
    *(void**)&version = symbol(library, "vorlix_version");
    *(void**)&compress = symbol(library, "vorlix_compress_buffers");
    *(void**)&free_archive = symbol(library, "vorlix_free_archive");
    *(void**)&extract = symbol(library, "vorlix_extract_buffers");
    *(void**)&free_buffers = symbol(library, "vorlix_free_buffers");
    *(void**)&last_error = symbol(library, "vorlix_last_error");
    if (!version || !compress || !free_archive || !extract || !free_buffers || !last_error) return 1;

    printf("loaded %s: vorlix %s\n", argv[1], version());
    check(strcmp(version(), VORLIX_VERSION_STRING) == 0, "the library is the version of the headers");

    FILE* in = fopen(argv[2], "rb");
    static uint8_t original[1 << 20];
    const size_t size = in ? fread(original, 1, sizeof original, in) : 0;
    if (in) fclose(in);
    check(in != NULL && size > 0, "read the input (its first MiB)");

    const vorlix_buffer input = {"input", original, size};
    uint8_t* archive = NULL;
    size_t archive_size = 0;
    const int compressed = compress(&input, 1, 1, &archive, &archive_size);
    check(compressed == 0 && archive_size > 0, "vorlix_compress_buffers archived it");
    vorlix_buffer* files = NULL;
    size_t count = 0;
    const int extracted = compressed == 0 ? extract(archive, archive_size, &files, &count) : -1;
    check(extracted == 0 && count == 1 && strcmp(files[0].name, "input") == 0 && files[0].size == size &&
              memcmp(files[0].data, original, size) == 0,
          "vorlix_extract_buffers gave it back");
    free_buffers(files, count);
    free_archive(archive);

    static const uint8_t junk[] = "not an archive";
    files = NULL;
    count = 1;
    check(extract(junk, sizeof junk, &files, &count) == VORLIX_NOT_AN_ARCHIVE && files == NULL && count == 0 && last_error()[0] != '\0',
          "bytes that are no archive are refused with a reason");

    check(dlclose(library) == 0, "dlclose");
    return failures == 0 ? 0 : 1;
}
