# SPDX-License-Identifier: MIT
# cmake -P: builds the Debian packages of the build in BUILD_DIR with CPack
# into WORK_DIR and checks them as Debian's tools would: each file in the
# package it belongs to, the library in the multiarch directory, the
# manual page and changelogs compressed without a name or time stamp, the
# programs and the shared library stripped (the static library not), the
# package relations and fields, and, where lintian is installed, no error
# or warning from it.
# Given: BUILD_DIR, WORK_DIR, CPACK, DPKG_DEB, READELF, SOVERSION, MULTIARCH,
# STATIC_LIBRARY (the built libvorlix.a), VERSION, SYMBOLS_TEMPLATE (the symbols file kept by hand); LINTIAN, DPKG_GENSYMBOLS (may be empty).
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CPACK} -G DEB -B ${WORK_DIR} WORKING_DIRECTORY ${BUILD_DIR}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB failed (${status}):\n${output}")
endif()

set(lib usr/lib/${MULTIARCH})
set(library libvorlix${SOVERSION})
# (package, files it must hold, first the ones every package holds)
set(packages vorlix ${library} libvorlix-dev)
set(vorlix_files usr/bin/vorlix usr/share/man/man1/vorlix.1.gz)
set(${library}_files ${lib}/libvorlix.so.${SOVERSION})
set(libvorlix-dev_files usr/include/vorlix/vorlix.h usr/include/vorlix/vorlix.hpp
    usr/include/vorlix/vorlix_export.h usr/include/vorlix/vorlix_version.h ${lib}/libvorlix.a ${lib}/libvorlix.so
    ${lib}/pkgconfig/vorlix.pc ${lib}/cmake/vorlix/vorlixConfig.cmake ${lib}/cmake/vorlix/vorlixTargets.cmake)
set(vorlix_depends_on "")
set(${library}_depends_on "")
set(libvorlix-dev_depends_on "${library} (= ")

foreach(package ${packages})
  file(GLOB deb ${WORK_DIR}/${package}_*.deb)
  list(LENGTH deb count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "no single package ${package} among: ${output}")
  endif()
  set(root ${WORK_DIR}/root/${package})
  file(MAKE_DIRECTORY ${root})
  run(${DPKG_DEB} -x ${deb} ${root})
  foreach(file ${${package}_files} usr/share/doc/${package}/copyright usr/share/doc/${package}/changelog.Debian.gz)
    if(NOT EXISTS ${root}/${file} AND NOT IS_SYMLINK ${root}/${file})
      message(FATAL_ERROR "${package} does not hold ${file}")
    endif()
  endforeach()
  # Nothing of the other packages' files, and no library outside the multiarch directory.
  foreach(other ${packages})
    if(NOT other STREQUAL package)
      foreach(file ${${other}_files})
        if(EXISTS ${root}/${file} OR IS_SYMLINK ${root}/${file})
          message(FATAL_ERROR "${package} holds ${file}, which belongs to ${other}")
        endif()
      endforeach()
    endif()
  endforeach()
  file(GLOB stray ${root}/usr/lib/*.so* ${root}/usr/lib/*.a ${root}/usr/lib/pkgconfig ${root}/usr/local)
  if(stray)
    message(FATAL_ERROR "${package} holds files outside the multiarch directory: ${stray}")
  endif()

  # gzip -9n: method 8, no file name (flag bit 3), time stamp zero, best compression.
  foreach(file usr/share/man/man1/vorlix.1.gz usr/share/doc/${package}/changelog.Debian.gz)
    if(EXISTS ${root}/${file})
      file(READ ${root}/${file} header LIMIT 10 HEX)
      if(NOT header MATCHES "^1f8b08[0-9a-f][0-7]00000000020[0-9a-f]$")
        message(FATAL_ERROR "${file} in ${package} is not gzip -9n output (header ${header})")
      endif()
    endif()
  endforeach()

  # The copyright file is machine-readable (its first field names the format).
  file(STRINGS ${root}/usr/share/doc/${package}/copyright format LIMIT_COUNT 1)
  if(NOT format MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
    message(FATAL_ERROR "the copyright file of ${package} is not machine-readable: ${format}")
  endif()

  execute_process(COMMAND ${DPKG_DEB} -f ${deb} OUTPUT_VARIABLE control COMMAND_ERROR_IS_FATAL ANY)
  foreach(field "Maintainer: [^<\n]+ <[^@>\n]+@[^>\n]+>" "Section: [a-z]+" "Priority: optional" "Version: [0-9.]+-[0-9]+")
    if(NOT control MATCHES "(^|\n)${field}\n")
      message(FATAL_ERROR "${package}: no field matching '${field}':\n${control}")
    endif()
  endforeach()
  if(${package}_depends_on)
    string(REGEX MATCH "\nDepends: [^\n]*" depends "${control}")
    string(FIND "${depends}" "${${package}_depends_on}" at)
    if(at LESS 0)
      message(FATAL_ERROR "${package} does not depend on ${${package}_depends_on}...:\n${control}")
    endif()
  endif()
endforeach()

# Stripped: no symbol table in the command or the shared library; the
# static library keeps its symbols (it is linked from them).
foreach(file vorlix/usr/bin/vorlix ${library}/${lib}/libvorlix.so.${SOVERSION})
  execute_process(COMMAND ${READELF} -S ${WORK_DIR}/root/${file} OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
  if(sections MATCHES "\\.symtab")
    message(FATAL_ERROR "${file} is not stripped")
  endif()
endforeach()
file(SHA256 ${WORK_DIR}/root/libvorlix-dev/${lib}/libvorlix.a packaged)
file(SHA256 ${STATIC_LIBRARY} built)
if(NOT packaged STREQUAL built)
  message(FATAL_ERROR "libvorlix.a in libvorlix-dev is not the library built (stripped?)")
endif()

# The library package: the shlibs entry for its soname and the ldconfig trigger.
file(GLOB deb ${WORK_DIR}/${library}_*.deb)
file(REMOVE_RECURSE ${WORK_DIR}/control)
run(${DPKG_DEB} -e ${deb} ${WORK_DIR}/control)
file(READ ${WORK_DIR}/control/shlibs shlibs)
if(NOT shlibs MATCHES "^libvorlix ${SOVERSION} ${library} ")
  message(FATAL_ERROR "the shlibs file does not name libvorlix ${SOVERSION}: ${shlibs}")
endif()
# The symbols file: every name the library exports, none it does not (the
# optional ones aside), as dpkg-gensymbols -c4 checks when the library is
# built into a Debian package.
file(READ ${WORK_DIR}/control/symbols symbols)
if(NOT symbols MATCHES "^libvorlix.so.${SOVERSION} ${library} #MINVER#\n")
  message(FATAL_ERROR "the symbols file does not begin with libvorlix.so.${SOVERSION}: ${symbols}")
endif()
if(symbols MATCHES "\n \\(")
  message(FATAL_ERROR "the package's symbols file keeps the template's tags: ${symbols}")
endif()
if(DPKG_GENSYMBOLS)
  set(gensymbols ${WORK_DIR}/gensymbols)
  file(MAKE_DIRECTORY ${gensymbols}/debian)
  file(WRITE ${gensymbols}/debian/control "Source: vorlix\n\nPackage: ${library}\nArchitecture: any\n")
  file(GLOB shared ${WORK_DIR}/root/${library}/${lib}/libvorlix.so.${SOVERSION}.*)
  # Both the template (for this target's word size) and the file the
  # package carries must hold every export and nothing else.
  foreach(file ${SYMBOLS_TEMPLATE} ${WORK_DIR}/control/symbols)
    execute_process(COMMAND ${DPKG_GENSYMBOLS} -p${library} -v${VERSION} -e${shared} -I${file}
                            -O${gensymbols}/symbols -c4
                    WORKING_DIRECTORY ${gensymbols} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the symbols file ${file} and the library's exports differ:\n${output}")
    endif()
  endforeach()
else()
  message(STATUS "dpkg-gensymbols not installed: the symbols file is not held against the library")
endif()
file(READ ${WORK_DIR}/control/triggers triggers)
if(NOT triggers MATCHES "activate-noawait ldconfig")
  message(FATAL_ERROR "no ldconfig trigger: ${triggers}")
endif()

if(LINTIAN)
  file(GLOB debs ${WORK_DIR}/*.deb)
  execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${debs}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR output MATCHES "(^|\n)[EW]: ")
    message(FATAL_ERROR "lintian (status ${status}):\n${output}${errors}")
  endif()
else()
  message(STATUS "lintian not installed: the packages' lint is left out")
endif()
