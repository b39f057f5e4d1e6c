# SPDX-License-Identifier: MIT
# The kernel benchmarks' sources: built by bench/CMakeLists.txt when Google
# Benchmark is found, and read by the tests' check that every source file
# of the tree is in a list.
set(VORLIX_BENCH_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/context_hash_model_bench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mixer_bench.cpp)
