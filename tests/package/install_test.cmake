# SPDX-License-Identifier: MIT
# cmake -P: installs the build in BUILD_DIR into a fresh prefix under
# WORK_DIR, checks the installed files (and that no internal header is among
# them), then builds both examples against that prefix, one through
# find_package and one through pkg-config, and runs each on INPUT with the
# installed vorlix command.
# Also given: SOURCE_DIR, COMPILER, FLAGS, LINK_FLAGS, GENERATOR.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The library directory is lib or lib64 or lib/<multiarch>, as GNUInstallDirs chose.
file(GLOB_RECURSE config RELATIVE ${prefix} ${prefix}/*/vorlixConfig.cmake)
if(NOT config MATCHES "^(.+)/cmake/vorlix/vorlixConfig.cmake$")
  message(FATAL_ERROR "no single vorlixConfig.cmake under <libdir>/cmake/vorlix: '${config}'")
endif()
set(libdir ${CMAKE_MATCH_1})
foreach(file bin/vorlix ${libdir}/libvorlix.a include/vorlix/vorlix.hpp include/vorlix/vorlix.h
             ${libdir}/cmake/vorlix/vorlixConfigVersion.cmake ${libdir}/cmake/vorlix/vorlixTargets.cmake
             ${libdir}/pkgconfig/vorlix.pc share/man/man1/vorlix.1 share/doc/vorlix/LICENSE)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/*)
list(SORT headers)
if(NOT headers STREQUAL "vorlix/vorlix.h;vorlix/vorlix.hpp")
  message(FATAL_ERROR "installed headers other than the public ones: ${headers}")
endif()

# find_package, with nothing but the prefix to go on.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/cmake -B ${WORK_DIR}/cmake -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${COMPILER}
    -DCMAKE_CXX_FLAGS=${FLAGS} -DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake --parallel 2)
run(${WORK_DIR}/cmake/round_trip ${prefix}/bin/vorlix ${INPUT})

# pkg-config and a plain compiler command, built outside the source tree.
find_program(MAKE_PROGRAM NAMES make gmake REQUIRED)
find_program(PKG_CONFIG_PROGRAM pkg-config REQUIRED)
file(MAKE_DIRECTORY ${WORK_DIR}/pkgconfig)
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${libdir}/pkgconfig
    ${MAKE_PROGRAM} -C ${WORK_DIR}/pkgconfig -f ${SOURCE_DIR}/examples/pkgconfig/Makefile
    PKG_CONFIG=${PKG_CONFIG_PROGRAM} CXX=${COMPILER} CXXFLAGS=${FLAGS} LDFLAGS=${LINK_FLAGS})
run(${WORK_DIR}/pkgconfig/round_trip ${prefix}/bin/vorlix ${INPUT})
