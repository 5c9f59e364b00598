# Installation and the Debian package.
#
# The installed converter finds the installed definition file from any
# directory: at install time its stored default path is patched, with the
# installer's own patching logic, to name
# <prefix>/<TOLVANE_INSTALL_DEFINITION_DIR>/tolvane.def. The converter as
# built keeps "tolvane.def" (relative) as its stored default.
include(GNUInstallDirs)

set(TOLVANE_INSTALL_DEFINITION_DIR "${CMAKE_INSTALL_DATADIR}/tolvane" CACHE STRING
    "Where tolvane.def is installed: relative to the install prefix, or absolute")

install(TARGETS tolvinst RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/tolvane.def DESTINATION ${TOLVANE_INSTALL_DEFINITION_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/tolvane.1 ${PROJECT_SOURCE_DIR}/man/tolvinst.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The prefix is known only when installing (cmake --install --prefix, CPack),
# so the patched copy is made then. DESTDIR stages the files without
# changing the path they name.
install(CODE "
  set(definition_dir \"${TOLVANE_INSTALL_DEFINITION_DIR}\")
  if(NOT IS_ABSOLUTE \"\${definition_dir}\")
    set(definition_dir \"\${CMAKE_INSTALL_PREFIX}/\${definition_dir}\")
  endif()
  set(bin_dir \"${CMAKE_INSTALL_BINDIR}\")
  if(NOT IS_ABSOLUTE \"\${bin_dir}\")
    set(bin_dir \"\${CMAKE_INSTALL_PREFIX}/\${bin_dir}\")
  endif()
  set(target \"\$ENV{DESTDIR}\${bin_dir}/$<TARGET_FILE_NAME:tolvane>\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${bin_dir}\")
  message(STATUS \"Installing: \${target} (definition file \${definition_dir}/tolvane.def)\")
  execute_process(
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} \"$<TARGET_FILE:tolvane_install_patch>\" \"$<TARGET_FILE:tolvane>\" \"\${target}\" \"\${definition_dir}\"
    RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"could not write the installed converter \${target}\")
  endif()
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${target}\")
")

set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "tolvane developers <dev@tolvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "normalise Japanese Shift-JIS text files from MS-DOS and PC-98 machines")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "tolvane rewrites Shift-JIS text line by line: full-width Latin letters\n"
  "and digits become ASCII, half-width katakana become full-width with their\n"
  "sound marks merged, characters named in a definition file (PC-98 box\n"
  "drawing, NEC special characters, full-width spaces) are replaced or\n"
  "deleted, spaces are put between ASCII and Japanese text and after commas,\n"
  "and mistyped long-vowel marks and hyphens are corrected. Files are\n"
  "rewritten in place with a .bak backup, or converted as a filter;\n"
  "wildcards and brace groups are expanded by the program itself.\n"
  ".\n"
  "tolvinst installs the converter into a directory of one's choice.")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stage with DESTDIR, so that the prefix the install code sees is the one the
# package installs to, and the patched path names /usr/share/tolvane.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
include(CPack)
