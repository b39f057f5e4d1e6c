# SPDX-License-Identifier: MIT
# cmake -P: installs the build in BUILD_DIR into a fresh prefix under
# WORK_DIR and checks it as a user of the library would meet it:
#  - the installed files (no internal header among them, no file that only
#    the Debian packages carry), the soname and the names the shared
#    library exports (the public ones only, every one of them);
#  - the public headers compiled on their own: vorlix.h as C and as old
#    C++, vorlix.hpp as C++20, and refused with a clear message below it;
#  - nothing internal in the CMake package or vorlix.pc;
#  - the examples built outside the tree against that prefix and run on
#    INPUT with the installed vorlix command: C++ through find_package
#    (shared and static), C++ and C through pkg-config (C shared and
#    static), and the C program that loads libvorlix.so.N with dlopen. Each
#    program's link is checked too (a shared build needs libvorlix.so.N, a
#    static one does not).
# Also given: SOURCE_DIR, COMPILER, FLAGS, C_COMPILER, C_FLAGS, LINK_FLAGS,
# GENERATOR, SOVERSION, READELF, NM.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The library directory is lib or lib64 or lib/<multiarch>, as the build chose.
file(GLOB_RECURSE config RELATIVE ${prefix} ${prefix}/*/vorlixConfig.cmake)
if(NOT config MATCHES "^(.+)/cmake/vorlix/vorlixConfig.cmake$")
  message(FATAL_ERROR "no single vorlixConfig.cmake under <libdir>/cmake/vorlix: '${config}'")
endif()
set(libdir ${CMAKE_MATCH_1})
set(soname libvorlix.so.${SOVERSION})
foreach(file bin/vorlix ${libdir}/libvorlix.a ${libdir}/libvorlix.so ${libdir}/${soname}
             include/vorlix/vorlix.hpp include/vorlix/vorlix.h
             ${libdir}/cmake/vorlix/vorlixConfigVersion.cmake ${libdir}/cmake/vorlix/vorlixTargets.cmake
             ${libdir}/pkgconfig/vorlix.pc share/man/man1/vorlix.1.gz share/doc/vorlix/LICENSE)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
foreach(file share/doc/libvorlix-dev share/doc/vorlix/copyright share/doc/vorlix/changelog.Debian.gz)
  if(EXISTS ${prefix}/${file})
    message(FATAL_ERROR "a plain install holds ${file}, which only the Debian packages carry")
  endif()
endforeach()
file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/*)
list(SORT headers)
if(NOT headers STREQUAL "vorlix/vorlix.h;vorlix/vorlix.hpp;vorlix/vorlix_export.h;vorlix/vorlix_version.h")
  message(FATAL_ERROR "installed headers other than the public ones: ${headers}")
endif()

# libvorlix.so (for the link) leads to the file named by the soname (for
# the loader), which names itself.
file(REAL_PATH ${prefix}/${libdir}/libvorlix.so linked)
file(REAL_PATH ${prefix}/${libdir}/${soname} loaded)
if(NOT IS_SYMLINK ${prefix}/${libdir}/libvorlix.so OR NOT linked STREQUAL loaded)
  message(FATAL_ERROR "libvorlix.so is not a link to the file of ${soname}")
endif()
execute_process(COMMAND ${READELF} -d ${loaded} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[${soname}\\]")
  message(FATAL_ERROR "${loaded} does not carry the soname ${soname}:\n${dynamic}")
endif()

# Nothing of the command line ships in the libraries: not its usage text,
# its pause prompt, its option refusal nor its terminal progress figures.
foreach(library ${loaded} ${prefix}/${libdir}/libvorlix.a)
  foreach(text "Close this window or press ENTER" "To compress or extract, drop a file" "Valid options are -0"
               "file %d of %d, %d%% of all bytes")
    file(STRINGS ${library} found LIMIT_COUNT 1 REGEX "${text}")
    if(found)
      message(FATAL_ERROR "${library} holds the command line's text \"${text}\"")
    endif()
  endforeach()
endforeach()

# The exported names: those of the public headers, every one, and nothing
# else. The headers are read for the function names they declare (a C
# function is vorlix_<name>, a C++ one vorlix::<name>), so a public
# function that lost its export mark shows up missing.
execute_process(COMMAND ${NM} -D --defined-only -C ${loaded} OUTPUT_VARIABLE exports COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "\n$" "" exports "${exports}")
string(REPLACE "\n" ";" exports "${exports}")
set(exported "")
foreach(line ${exports})
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  if(NOT name MATCHES "^(vorlix_[a-z_]+|vorlix::[a-z_]+\\(.*\\)|(typeinfo|typeinfo name|vtable) for vorlix::Error)$")
    message(FATAL_ERROR "libvorlix.so exports a name outside the public interface: ${name}")
  endif()
  list(APPEND exported "${name}")
endforeach()
file(STRINGS ${prefix}/include/vorlix/vorlix.h c_lines REGEX "^[A-Za-z].*[ *]vorlix_[a-z_]+\\(")
file(STRINGS ${prefix}/include/vorlix/vorlix.hpp cpp_lines REGEX "^[A-Za-z].* [a-z_]+\\(")
set(declared "")
foreach(line ${c_lines})
  string(REGEX MATCH "vorlix_[a-z_]+\\(" function "${line}")
  list(APPEND declared "${function}")
endforeach()
foreach(line ${cpp_lines})
  string(REGEX MATCH " [a-z_]+\\(" function "${line}")
  string(STRIP "${function}" function)
  list(APPEND declared "vorlix::${function}")
endforeach()
list(LENGTH declared count)
if(count LESS 10)
  message(FATAL_ERROR "found only ${count} functions in the public headers: ${declared}")
endif()
foreach(function ${declared} "typeinfo for vorlix::Error(")
  set(found FALSE)
  foreach(name ${exported})
    string(FIND "${name}(" "${function}" at)
    if(at EQUAL 0)
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "libvorlix.so does not export ${function}...")
  endif()
endforeach()

# The headers alone, compiled with every warning an error: (compiler,
# language and standard, header, "ok" or the message it must stop with).
set(header_cases
  "${C_COMPILER}|c|-std=c99|vorlix/vorlix.h|ok"
  "${C_COMPILER}|c|-std=c11|vorlix/vorlix_version.h|ok"
  "${COMPILER}|c++|-std=c++11|vorlix/vorlix.h|ok"
  "${COMPILER}|c++|-std=c++20|vorlix/vorlix.hpp|ok"
  "${COMPILER}|c++|-std=c++17|vorlix/vorlix.hpp|needs C\\+\\+20")
file(MAKE_DIRECTORY ${WORK_DIR}/headers)
foreach(case ${header_cases})
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 compiler)
  list(GET case 1 language)
  list(GET case 2 standard)
  list(GET case 3 header)
  list(GET case 4 expected)
  set(source ${WORK_DIR}/headers/unit.${language})
  file(WRITE ${source} "#include <${header}>\nstatic const long number = VORLIX_VERSION_NUMBER;\nint main(void) { return number == 0; }\n")
  execute_process(COMMAND ${compiler} -x ${language} ${standard} -pedantic-errors -Wall -Wextra -Werror
                          -fsyntax-only -I${prefix}/include ${source}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "ok" AND NOT status EQUAL 0)
    message(FATAL_ERROR "${header} as ${language} ${standard} does not compile:\n${output}")
  elseif(NOT expected STREQUAL "ok" AND (status EQUAL 0 OR NOT output MATCHES "${expected}"))
    message(FATAL_ERROR "${header} as ${language} ${standard}: expected a stop with '${expected}', got ${status}:\n${output}")
  endif()
endforeach()

# Nothing of the build's own (the kernel choice) reaches a user's compile.
file(GLOB package_files ${prefix}/${libdir}/cmake/vorlix/*.cmake)
foreach(file ${package_files} ${prefix}/${libdir}/pkgconfig/vorlix.pc)
  file(READ ${file} text)
  if(text MATCHES "VORLIX_KERNELS")
    message(FATAL_ERROR "${file} passes the internal kernel definition on to users")
  endif()
endforeach()

# needs_vorlix(PROGRAM TRUE|FALSE): whether PROGRAM must list libvorlix.so.N.
function(needs_vorlix program expected)
  execute_process(COMMAND ${READELF} -d ${program} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
  set(needs FALSE)
  if(dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[${soname}\\]")
    set(needs TRUE)
  endif()
  if(NOT needs STREQUAL expected)
    message(FATAL_ERROR "${program}: needs ${soname} is ${needs}, should be ${expected}:\n${dynamic}")
  endif()
endfunction()
set(loader_path LD_LIBRARY_PATH=${prefix}/${libdir})

# find_package, with nothing but the prefix to go on: vorlix::vorlix, the
# shared library, then the static one on request. CMake records the
# library's place in the program (its run path), so no loader path is set.
foreach(kind shared static)
  set(use_static OFF)
  if(kind STREQUAL "static")
    set(use_static ON)
  endif()
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/cmake -B ${WORK_DIR}/cmake_${kind} -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${COMPILER} -DVORLIX_USE_STATIC_LIBS=${use_static}
      -DCMAKE_CXX_FLAGS=${FLAGS} -DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS})
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake_${kind} --parallel 2)
  if(kind STREQUAL "shared")
    needs_vorlix(${WORK_DIR}/cmake_${kind}/round_trip TRUE)
  else()
    needs_vorlix(${WORK_DIR}/cmake_${kind}/round_trip FALSE)
  endif()
  run(${WORK_DIR}/cmake_${kind}/round_trip ${prefix}/bin/vorlix ${INPUT})
endforeach()

# pkg-config and plain compiler commands, built outside the source tree.
find_program(MAKE_PROGRAM NAMES make gmake REQUIRED)
find_program(PKG_CONFIG_PROGRAM pkg-config REQUIRED)
file(MAKE_DIRECTORY ${WORK_DIR}/pkgconfig)
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${libdir}/pkgconfig
    ${MAKE_PROGRAM} -C ${WORK_DIR}/pkgconfig -f ${SOURCE_DIR}/examples/pkgconfig/Makefile all
    PKG_CONFIG=${PKG_CONFIG_PROGRAM} CXX=${COMPILER} CXXFLAGS=${FLAGS} CC=${C_COMPILER} CFLAGS=${C_FLAGS}
    LDFLAGS=${LINK_FLAGS})
set(programs ${WORK_DIR}/pkgconfig)
needs_vorlix(${programs}/round_trip TRUE)
needs_vorlix(${programs}/round_trip_c TRUE)
needs_vorlix(${programs}/round_trip_c_static FALSE)
needs_vorlix(${programs}/dlopen_round_trip FALSE)
run(${CMAKE_COMMAND} -E env ${loader_path} ${programs}/round_trip ${prefix}/bin/vorlix ${INPUT})
run(${CMAKE_COMMAND} -E env ${loader_path} ${programs}/round_trip_c ${prefix}/bin/vorlix ${INPUT})
run(${programs}/round_trip_c_static ${prefix}/bin/vorlix ${INPUT})
run(${CMAKE_COMMAND} -E env ${loader_path} ${programs}/dlopen_round_trip ${soname} ${INPUT})
