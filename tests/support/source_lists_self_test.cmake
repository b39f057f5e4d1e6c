# SPDX-License-Identifier: MIT
# The source-list check fails, naming the file, when a file of the tree is
# in no list and when a listed file does not exist: it is run on the
# build's own list with one real file taken out and one that does not exist
# put in.
#
#   cmake -DSOURCE_DIR=<tree> -DLISTED=<list file> -DWORK_DIR=<scratch> -P source_lists_self_test.cmake
cmake_minimum_required(VERSION 3.25)
set(left_out ${SOURCE_DIR}/src/core/fatal_error.cpp)
set(invented ${SOURCE_DIR}/src/core/no_such_unit.cpp)
file(STRINGS ${LISTED} listed)
if(NOT left_out IN_LIST listed)
  message(FATAL_ERROR "${left_out} is not in the build's list: the self-test needs a listed file")
endif()
list(REMOVE_ITEM listed ${left_out})
list(APPEND listed ${invented})
list(JOIN listed "\n" text)
file(WRITE ${WORK_DIR}/doctored_sources.txt "${text}\n")
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DLISTED=${WORK_DIR}/doctored_sources.txt
          -P ${CMAKE_CURRENT_LIST_DIR}/source_lists.cmake
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(text "${out}${err}")
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a list without src/core/fatal_error.cpp:\n${text}")
endif()
foreach(expected "not in any source list of the build: src/core/fatal_error.cpp"
                 "listed but missing: ${invented}")
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not say \"${expected}\":\n${text}")
  endif()
endforeach()
