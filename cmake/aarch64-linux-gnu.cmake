# SPDX-License-Identifier: MIT
# Cross build for aarch64 Linux with the distribution's cross compiler
# (g++-aarch64-linux-gnu); the test programs run under qemu-user
# (qemu-aarch64), which ctest starts through CMAKE_CROSSCOMPILING_EMULATOR.
# The target's libraries come from /usr/aarch64-linux-gnu. GoogleTest is built
# from source for the target (VORLIX_GTEST_SOURCE, see tests/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VORLIX_QEMU qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VORLIX_QEMU} -L /usr/aarch64-linux-gnu)
