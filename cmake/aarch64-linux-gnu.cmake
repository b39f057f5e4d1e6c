# SPDX-License-Identifier: MIT
# Cross build for aarch64 Linux (see linux-gnu-cross.cmake).
set(VORLIX_CROSS_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
