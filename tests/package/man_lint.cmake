# SPDX-License-Identifier: MIT
# cmake -P: the manual page PAGE renders without a single warning, both by
# groff (all warnings on) and by mandoc's checker, and its title line
# carries the build's VERSION.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output STREQUAL "")
  message(FATAL_ERROR "groff -man -ww -z (status ${status}):\n${output}")
endif()
execute_process(COMMAND ${MANDOC} -Tlint ${PAGE} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output STREQUAL "")
  message(FATAL_ERROR "mandoc -Tlint (status ${status}):\n${output}")
endif()
file(STRINGS ${PAGE} title REGEX "^\\.TH ")
if(NOT title MATCHES "\"vorlix ${VERSION}\"")
  message(FATAL_ERROR "the title line does not name version ${VERSION}: ${title}")
endif()
