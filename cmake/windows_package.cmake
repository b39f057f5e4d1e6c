# SPDX-License-Identifier: MIT
# The Windows release: `cpack -G ZIP` in a cross-windows build directory
# gives vorlix-<version>-win64.zip with vorlix.exe (static: it needs no DLL
# beside it), the licence and the manual as plain text (vorlix.txt, rendered
# from the manual page with mandoc or groff where the build machine has one;
# the page's source otherwise). Line ends are CR LF in the two text files, so
# that Notepad shows them as lines.
set(VORLIX_MANUAL_TEXT ${PROJECT_BINARY_DIR}/vorlix.txt)
find_program(VORLIX_MANDOC mandoc)
find_program(VORLIX_GROFF groff)
if(VORLIX_MANDOC)
  execute_process(COMMAND ${VORLIX_MANDOC} -T ascii ${PROJECT_BINARY_DIR}/vorlix.1
                  OUTPUT_VARIABLE manual RESULT_VARIABLE status)
elseif(VORLIX_GROFF)
  execute_process(COMMAND ${VORLIX_GROFF} -man -T ascii -P -cbou ${PROJECT_BINARY_DIR}/vorlix.1
                  OUTPUT_VARIABLE manual RESULT_VARIABLE status)
else()
  file(READ ${PROJECT_BINARY_DIR}/vorlix.1 manual)
  set(status 0)
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "rendering the manual page as text failed (${status})")
endif()
# Overstrikes (bold, underline) out, then CR LF line ends.
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" manual "${manual}")
string(REPLACE "\n" "\r\n" manual "${manual}")
file(WRITE ${VORLIX_MANUAL_TEXT} "${manual}")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REPLACE "\n" "\r\n" licence "${licence}")
file(WRITE ${PROJECT_BINARY_DIR}/LICENSE.txt "${licence}")

install(TARGETS vorlix RUNTIME DESTINATION . COMPONENT runtime)
install(FILES ${PROJECT_BINARY_DIR}/LICENSE.txt ${VORLIX_MANUAL_TEXT} DESTINATION . COMPONENT runtime)

set(CPACK_PACKAGE_NAME vorlix)
set(CPACK_PACKAGE_VENDOR "The vorlix developers")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL runtime)
include(CPack)
