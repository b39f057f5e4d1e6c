# SPDX-License-Identifier: MIT
# What `cmake --install` puts in place, and the three .deb packages that
# CPack builds from the same rules. Every file belongs to one component:
#   runtime      the command and its manual page (package vorlix);
#   library      the shared library, libvorlix.so.N (package libvorlixN,
#                named after the soname as Debian has it, so that programs
#                built against two ABI versions can be installed side by side);
#   development  the headers, the static library, the libvorlix.so link,
#                the CMake package and vorlix.pc (package libvorlix-dev);
#   license      the licence text of a plain install (the packages carry
#                it in their copyright files instead).
include(CMakePackageConfigHelpers)

set(VORLIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vorlix)
set(VORLIX_DEB_RUNTIME vorlix)
set(VORLIX_DEB_LIBRARY libvorlix${VORLIX_SOVERSION})
set(VORLIX_DEB_DEVELOPMENT libvorlix-dev)
set(VORLIX_DEB_MAINTAINER "vorlix developers <vorlix@example.org>")
set(VORLIX_DEB_RELEASE 1)

install(TARGETS vorlix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
# A shared object is not a program: mode 0644, as Debian has it.
install(TARGETS ${VORLIX_LIBRARY_TARGETS} EXPORT vorlixTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
                PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vorlix DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
install(FILES ${PROJECT_BINARY_DIR}/include/vorlix/vorlix_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vorlix COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)

# Manual page and changelogs go in compressed as Debian wants them: gzip -9n
# (no name, no time stamp in the header, so every build gives the same bytes).
find_program(VORLIX_GZIP gzip)
function(vorlix_gzip input output)
  execute_process(COMMAND ${VORLIX_GZIP} -9n -c ${input} OUTPUT_FILE ${output} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${input} failed (${status})")
  endif()
endfunction()
if(VORLIX_GZIP)
  vorlix_gzip(${PROJECT_BINARY_DIR}/vorlix.1 ${PROJECT_BINARY_DIR}/vorlix.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/vorlix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
else()
  install(FILES ${PROJECT_BINARY_DIR}/vorlix.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
endif()

# Each package's /usr/share/doc/<package>: the machine-readable copyright
# file and the Debian changelog, whose latest entry must name the version
# being packaged (add an entry with each release). Only the packages get
# them (EXCLUDE_FROM_ALL: a component install, as CPack makes, has them; a
# plain install has the LICENSE file).
set(VORLIX_DEB_VERSION ${PROJECT_VERSION}-${VORLIX_DEB_RELEASE})
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog VORLIX_DEB_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT VORLIX_DEB_CHANGELOG_TOP MATCHES "^vorlix \\(${VORLIX_DEB_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog does not begin with an entry for ${VORLIX_DEB_VERSION}: "
                      "'${VORLIX_DEB_CHANGELOG_TOP}'")
endif()
if(VORLIX_GZIP)
  vorlix_gzip(${PROJECT_SOURCE_DIR}/cmake/debian/changelog ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
  foreach(component runtime library development)
    string(TOUPPER ${component} upper)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_BINARY_DIR}/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VORLIX_DEB_${upper}}
            COMPONENT ${component} EXCLUDE_FROM_ALL)
  endforeach()
endif()

# Lintian's findings that do not apply, each with its reason, in each
# package's override file (lintian reads them from the package itself).
set(VORLIX_DEB_OVERRIDES_NEW_PACKAGE
    "# vorlix is not uploaded to the Debian archive: there is no ITP bug for the first entry to close.")
set(VORLIX_DEB_OVERRIDES_RUNTIME
    "${VORLIX_DEB_OVERRIDES_NEW_PACKAGE}\n${VORLIX_DEB_RUNTIME}: initial-upload-closes-no-bugs *\n")
set(VORLIX_DEB_OVERRIDES_DEVELOPMENT
    "${VORLIX_DEB_OVERRIDES_NEW_PACKAGE}\n${VORLIX_DEB_DEVELOPMENT}: initial-upload-closes-no-bugs *\n")
set(VORLIX_DEB_OVERRIDES_LIBRARY
    "${VORLIX_DEB_OVERRIDES_NEW_PACKAGE}\n${VORLIX_DEB_LIBRARY}: initial-upload-closes-no-bugs *\n"
    "# CPack writes postinst and postrm scripts that call ldconfig unless the package brings its own,\n"
    "# dpkg's ldconfig trigger (the triggers file) does that work, so ours do nothing.\n"
    "${VORLIX_DEB_LIBRARY}: maintainer-script-empty [postinst]\n${VORLIX_DEB_LIBRARY}: maintainer-script-empty [postrm]\n")
foreach(component runtime library development)
  string(TOUPPER ${component} upper)
  string(JOIN "" text ${VORLIX_DEB_OVERRIDES_${upper}})
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/lintian/${component}/${VORLIX_DEB_${upper}} CONTENT "${text}")
  install(FILES ${PROJECT_BINARY_DIR}/lintian/${component}/${VORLIX_DEB_${upper}}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

install(EXPORT vorlixTargets NAMESPACE vorlix:: DESTINATION ${VORLIX_CMAKE_DIR} COMPONENT development)
# The static library needs liblzma only where the build linked it (a
# Windows build computes its CRC-64 itself and has none to ask for).
if(LibLZMA_FOUND)
  set(VORLIX_CONFIG_NEEDS_LIBLZMA TRUE)
  set(VORLIX_PC_REQUIRES_PRIVATE "liblzma")
else()
  set(VORLIX_CONFIG_NEEDS_LIBLZMA FALSE)
  set(VORLIX_PC_REQUIRES_PRIVATE "")
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vorlixConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/vorlixConfig.cmake
                              INSTALL_DESTINATION ${VORLIX_CMAKE_DIR})
# Until 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vorlixConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vorlixConfig.cmake ${PROJECT_BINARY_DIR}/vorlixConfigVersion.cmake
        DESTINATION ${VORLIX_CMAKE_DIR} COMPONENT development)

# vorlix.pc finds its prefix from its own place (${pcfiledir}), so that the
# file stays right whatever prefix the install is given at install time.
set(VORLIX_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${VORLIX_PC_DIR}")
  set(VORLIX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH VORLIX_PC_UP /prefix/${VORLIX_PC_DIR} /prefix)
  string(REGEX REPLACE "/$" "" VORLIX_PC_UP "${VORLIX_PC_UP}")
  set(VORLIX_PC_PREFIX "\${pcfiledir}/${VORLIX_PC_UP}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(VORLIX_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(VORLIX_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# What a static link needs besides libvorlix.a (Libs.private, used by
# pkg-config --static): the C++ runtime that the C++ compiler links on its
# own and a C compiler does not (g++: -lstdc++ -lm), and the threads flag.
# Packages the library needs go in Requires.private (VORLIX_PC_REQUIRES_PRIVATE).
set(VORLIX_PC_LIBS_PRIVATE "")
foreach(library ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
  if(NOT library IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES AND NOT "-l${library}" IN_LIST VORLIX_PC_LIBS_PRIVATE)
    list(APPEND VORLIX_PC_LIBS_PRIVATE "-l${library}")
  endif()
endforeach()
if(CMAKE_THREAD_LIBS_INIT)
  list(APPEND VORLIX_PC_LIBS_PRIVATE ${CMAKE_THREAD_LIBS_INIT})
endif()
list(JOIN VORLIX_PC_LIBS_PRIVATE " " VORLIX_PC_LIBS_PRIVATE)
configure_file(${PROJECT_SOURCE_DIR}/cmake/vorlix.pc.in ${PROJECT_BINARY_DIR}/vorlix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vorlix.pc DESTINATION ${VORLIX_PC_DIR} COMPONENT development)

# The Debian packages: `cpack -G DEB` in a build directory gives
# vorlix_<version>-1_<arch>.deb, libvorlix1_... and libvorlix-dev_...
set(CPACK_PACKAGE_NAME vorlix)
set(CPACK_PACKAGE_VENDOR "The vorlix developers")
set(CPACK_PACKAGE_CONTACT "${VORLIX_DEB_MAINTAINER}")
# Each package's description below has its own summary line: none to prepend.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET vorlix_shared)
  list(APPEND CPACK_COMPONENTS_ALL library)
endif()
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS ${CPACK_COMPONENTS_ALL})
list(REMOVE_ITEM CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORLIX_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VORLIX_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library package: a shlibs file, a symbols file (each exported name
# with the version it came in, kept by hand in cmake/debian/library/symbols:
# a name added to the interface goes in with the version that adds it; the
# package test holds it against the library's exports with dpkg-gensymbols),
# and the loader's cache renewed by dpkg's ldconfig trigger. CPack would call ldconfig from postinst and
# postrm, which Debian no longer wants; scripts of our own (which do
# nothing) stop it writing those.
# The file kept by hand is a template (deb-src-symbols): a name whose
# mangling holds size_t (`m` on 64-bit targets, `j` on 32-bit ones) is
# listed once per word size with an arch-bits tag. The package carries the
# form dpkg-gensymbols would make of it for this target (deb-symbols: only
# this word size's names, and no tags).
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/library/symbols vorlix_symbol_lines)
# Read at configure time: an edit of the template configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/library/symbols)
math(EXPR vorlix_target_bits "${CMAKE_SIZEOF_VOID_P} * 8")
set(vorlix_package_symbols "")
foreach(line IN LISTS vorlix_symbol_lines)
  if(line MATCHES "^ \\(([^)]*)\\)(.*)$")
    set(tags "${CMAKE_MATCH_1}")
    set(line " ${CMAKE_MATCH_2}")
    if(tags MATCHES "arch-bits=([0-9]+)" AND NOT CMAKE_MATCH_1 STREQUAL vorlix_target_bits)
      continue()
    endif()
  endif()
  string(APPEND vorlix_package_symbols "${line}\n")
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/debian/library/symbols "${vorlix_package_symbols}")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/library/triggers
    ${PROJECT_BINARY_DIR}/debian/library/symbols
    ${PROJECT_SOURCE_DIR}/cmake/debian/library/postinst ${PROJECT_SOURCE_DIR}/cmake/debian/library/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${VORLIX_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${VORLIX_DEB_LIBRARY})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${VORLIX_DEB_DEVELOPMENT})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# Summary line, then the long description (CPack indents it for the control file).
set(VORLIX_DEB_ABOUT "vorlix packs files and directory trees into one archive and extracts it
again; a file that already exists at extraction is compared with the
archived data instead of being overwritten. Context models, a gated neural
mixer and a binary arithmetic coder; JPEG, BMP/TIFF and x86 code are
modelled on their own.")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${PROJECT_DESCRIPTION}
${VORLIX_DEB_ABOUT}
.
This package holds the command and its manual page.")
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "Archiver library with a context-mixing compressor
${VORLIX_DEB_ABOUT}
.
This package holds the shared library libvorlix.so.${VORLIX_SOVERSION}, which
compresses and extracts vorlix archives for other programs: files and
directories, or named buffers in memory.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Archiver library with a context-mixing compressor - development files
${VORLIX_DEB_ABOUT}
.
This package holds the C header (vorlix/vorlix.h) and the C++20 header
(vorlix/vorlix.hpp), the static library, the link to the shared one, a CMake
package (find_package(vorlix), target vorlix::vorlix) and the pkg-config
file vorlix.pc.")
include(CPack)
