# SPDX-License-Identifier: MIT
# Cross build for s390x Linux (see linux-gnu-cross.cmake).
set(VORLIX_CROSS_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
