# SPDX-License-Identifier: MIT
# Cross build for Linux on VORLIX_CROSS_PROCESSOR (set by the toolchain file
# that includes this one: aarch64-linux-gnu.cmake, s390x-linux-gnu.cmake) with
# the distribution's cross compiler (g++-<processor>-linux-gnu); the test
# programs run under qemu-user (qemu-<processor>), which ctest starts through
# CMAKE_CROSSCOMPILING_EMULATOR. The target's libraries come from
# /usr/<processor>-linux-gnu. GoogleTest is built from source for the target
# (VORLIX_GTEST_SOURCE, see tests/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VORLIX_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${VORLIX_CROSS_PROCESSOR}-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${VORLIX_CROSS_PROCESSOR}-linux-gnu-g++)

# The target's own tree, and / for Debian's multiarch packages of the target
# (liblzma-dev:arm64 puts its library in /usr/lib/aarch64-linux-gnu, which
# the search finds through CMAKE_LIBRARY_ARCHITECTURE).
set(CMAKE_FIND_ROOT_PATH /usr/${VORLIX_CROSS_PROCESSOR}-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VORLIX_QEMU qemu-${VORLIX_CROSS_PROCESSOR} REQUIRED)
# The emulated loader is the cross tree's, so its C library must be the cross
# tree's too: once a multiarch package of the target is installed (one that
# brings the target's libc6 into /lib/<processor>-linux-gnu), the default
# search would pair this loader with that other build of the C library, and
# every fork and thread of the emulated program then spins for ever. Other
# libraries of the target are still found in the multiarch directories.
set(CMAKE_CROSSCOMPILING_EMULATOR ${VORLIX_QEMU} -L /usr/${VORLIX_CROSS_PROCESSOR}-linux-gnu
    -E LD_LIBRARY_PATH=/usr/${VORLIX_CROSS_PROCESSOR}-linux-gnu/lib)
