# SPDX-License-Identifier: MIT
# cmake -P: configures and builds tests/package/superproject, a project that
# adds vorlix with add_subdirectory and links vorlix::vorlix, without
# GoogleTest to be found (vorlix's tests must stay off there), then runs its
# example on INPUT with the vorlix command it built, and checks that the
# library's internal headers are out of the user's reach; configured once
# more with BUILD_SHARED_LIBS on, it must pick the shared library.
# Given: SOURCE_DIR, WORK_DIR, COMPILER, FLAGS, LINK_FLAGS, GENERATOR.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/superproject -B ${WORK_DIR} -G ${GENERATOR}
    -DVORLIX_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
    -DCMAKE_CXX_COMPILER=${COMPILER} -DCMAKE_CXX_FLAGS=${FLAGS} -DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS})
run(${CMAKE_COMMAND} --build ${WORK_DIR} --parallel 2)
run(${WORK_DIR}/round_trip ${WORK_DIR}/vorlix/vorlix ${INPUT})

# With BUILD_SHARED_LIBS on, vorlix::vorlix is the shared library (the
# project checks that when it is configured; nothing is built).
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/superproject -B ${WORK_DIR}-shared -G ${GENERATOR}
    -DVORLIX_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DBUILD_SHARED_LIBS=ON
    -DCMAKE_CXX_COMPILER=${COMPILER} -DCMAKE_CXX_FLAGS=${FLAGS} -DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS})

execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} --target internal_header
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0 OR NOT output MATCHES "driver/library.hpp")
  message(FATAL_ERROR "a user of vorlix::vorlix can include the internal headers:\n${output}")
endif()
