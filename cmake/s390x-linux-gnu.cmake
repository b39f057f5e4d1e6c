# SPDX-License-Identifier: MIT
# Cross build for s390x Linux with the distribution's cross compiler
# (g++-s390x-linux-gnu); the test programs run under qemu-user
# (qemu-s390x), which ctest starts through CMAKE_CROSSCOMPILING_EMULATOR.
# The target's libraries come from /usr/s390x-linux-gnu. GoogleTest is built
# from source for the target (VORLIX_GTEST_SOURCE, see tests/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VORLIX_QEMU qemu-s390x REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VORLIX_QEMU} -L /usr/s390x-linux-gnu)
