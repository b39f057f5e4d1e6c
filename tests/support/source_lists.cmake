# SPDX-License-Identifier: MIT
# Every source file of the tree is in one of the build's explicit lists.
# The lists name each file by hand (no glob decides what is built), so a
# new unit or test that nobody lists would build nothing and run nothing,
# silently; this check finds it, and finds a listed file that is gone. It
# looks at the files themselves, not at git, so it works the same from a
# release tarball as from a clone.
#
#   cmake -DSOURCE_DIR=<top of the tree> -DLISTED=<file: one listed path a line> -P source_lists.cmake
#
# Looked at: the C and C++ files under src/, tests/, fuzz/ and bench/, but
# not the data kept there (tests/data is third-party files, fuzz/corpus and
# fuzz/regressions are fuzz inputs). The examples are projects of their
# own, built by the package tests, and are not looked at.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR OR NOT LISTED)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<tree> -DLISTED=<list file> -P source_lists.cmake")
endif()
file(STRINGS ${LISTED} listed)
set(found "")
foreach(folder src tests fuzz bench)
  file(GLOB_RECURSE in_folder LIST_DIRECTORIES false
       ${SOURCE_DIR}/${folder}/*.c ${SOURCE_DIR}/${folder}/*.cc ${SOURCE_DIR}/${folder}/*.cpp
       ${SOURCE_DIR}/${folder}/*.cxx)
  list(APPEND found ${in_folder})
endforeach()
set(unlisted "")
set(found_count 0)
foreach(file ${found})
  file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
  if(name MATCHES "^(tests/data|fuzz/corpus|fuzz/regressions)/")
    continue()
  endif()
  math(EXPR found_count "${found_count} + 1")
  if(NOT file IN_LIST listed)
    list(APPEND unlisted ${name})
  endif()
endforeach()
set(missing "")
foreach(file ${listed})
  if(NOT EXISTS ${file})
    list(APPEND missing ${file})
  endif()
endforeach()

if(unlisted OR missing)
  foreach(name ${unlisted})
    message("not in any source list of the build: ${name}")
  endforeach()
  foreach(name ${missing})
    message("listed but missing: ${name}")
  endforeach()
  message(FATAL_ERROR "source lists and tree differ (lists: CMakeLists.txt, tests/CMakeLists.txt, "
                      "fuzz/targets/sources.cmake, bench/sources.cmake)")
endif()
message("${found_count} source files, each in a list")
