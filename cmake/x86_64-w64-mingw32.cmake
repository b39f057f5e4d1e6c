# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads
# flavour, g++-mingw-w64-x86-64-posix: std::thread and its mutexes need it).
# The test programs run under wine, which ctest starts through
# CMAKE_CROSSCOMPILING_EMULATOR. GoogleTest is built from source for the
# target (VORLIX_GTEST_SOURCE, see tests/CMakeLists.txt).
#
# Every program is linked with -static, so that vorlix.exe needs no DLL of
# the compiler's (libstdc++, libgcc, winpthread) beside it, and with
# binmode.o, so that every stream the C library opens without an explicit
# mode is binary: an archive is bytes, and a text-mode stream would turn each
# LF into CR LF. 64-bit file offsets everywhere (off_t, ftello, fseeko).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VORLIX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VORLIX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORLIX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VORLIX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VORLIX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10's interfaces (FileRenameInfoEx, the wide console calls);
# UNICODE so that no ANSI code-page call is reached by accident.
add_compile_definitions(_FILE_OFFSET_BITS=64 _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE
                        WIN32_LEAN_AND_MEAN NOMINMAX)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static /usr/${VORLIX_MINGW_PREFIX}/lib/binmode.o")

find_program(VORLIX_WINE NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VORLIX_WINE})
