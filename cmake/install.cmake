# SPDX-License-Identifier: MIT
# What `cmake --install` puts in place, and the .deb that CPack builds from
# the same rules: the command, its manual page, the static library with the
# public headers, and the files that let other builds find the library
# (a CMake package giving vorlix::vorlix, and vorlix.pc for pkg-config).
include(CMakePackageConfigHelpers)

set(VORLIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vorlix)

install(TARGETS vorlix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vorlix_lib EXPORT vorlixTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vorlix DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
install(FILES ${PROJECT_BINARY_DIR}/vorlix.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(EXPORT vorlixTargets NAMESPACE vorlix:: DESTINATION ${VORLIX_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vorlixConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/vorlixConfig.cmake
                              INSTALL_DESTINATION ${VORLIX_CMAKE_DIR})
# Until 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vorlixConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vorlixConfig.cmake ${PROJECT_BINARY_DIR}/vorlixConfigVersion.cmake
        DESTINATION ${VORLIX_CMAKE_DIR})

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
configure_file(${PROJECT_SOURCE_DIR}/cmake/vorlix.pc.in ${PROJECT_BINARY_DIR}/vorlix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vorlix.pc DESTINATION ${VORLIX_PC_DIR})

# The Debian package: `cpack -G DEB` in a build directory.
set(CPACK_PACKAGE_NAME vorlix)
set(CPACK_PACKAGE_VENDOR "The vorlix developers")
set(CPACK_PACKAGE_CONTACT "The vorlix developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Below the summary line; CPack indents it for the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vorlix packs files and directory trees into one archive and extracts it
again; a file that already exists at extraction is compared with the
archived data instead of being overwritten. Context models, a gated neural
mixer and a binary arithmetic coder; JPEG, BMP/TIFF and x86 code are
modelled on their own. The package holds the command, its manual page, and
the static library with its C++ and C headers, CMake package and pkg-config
file.

Licence: MIT (Expat). Copyright 2026 The vorlix developers.")
include(CPack)
