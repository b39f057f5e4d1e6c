# SPDX-License-Identifier: MIT
# The fuzz targets' functions: built into the libFuzzer executables (fuzz/)
# and into the unit tests, which replay the kept inputs through them.
set(VORLIX_FUZZ_TARGET_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/extract_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/header_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_models_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/planted_links_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/round_trip_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streaming_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trailer_target.cpp)
# The libFuzzer entry every fuzz executable is built from (fuzz/CMakeLists.txt).
cmake_path(SET VORLIX_FUZZ_ENTRY_SOURCE NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../fuzz_entry.cpp)
