# Installs the build into temporary places and checks that the installed
# converter finds the installed definition file from any directory.
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DWORK_DIR=... -P install_test.cmake
cmake_minimum_required(VERSION 3.25)

# check(<condition> MESSAGE <text>): stops the test unless the condition holds.
macro(check)
  cmake_parse_arguments(CHECK "" "MESSAGE" "" ${ARGN})
  if(NOT (${CHECK_UNPARSED_ARGUMENTS}))
    message(FATAL_ERROR "${CHECK_MESSAGE}")
  endif()
endmacro()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/elsewhere")

# 1. cmake --install --prefix: run the installed converter from another
#    directory, with no -t and no TLVDEF.
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
check(status EQUAL 0 MESSAGE "cmake --install failed: ${err}")
foreach(file bin/tolvane bin/tolvinst share/tolvane/tolvane.def
             share/man/man1/tolvane.1 share/man/man1/tolvinst.1)
  check(EXISTS "${prefix}/${file}" MESSAGE "not installed: ${file}")
endforeach()

# The PC-98 memo fixture converts exactly as with the delivered rules.
configure_file("${SOURCE_DIR}/tests/fixtures/pc98_memo.txt" "${WORK_DIR}/elsewhere/doc.txt" COPYONLY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TLVDEF LC_ALL=C "${prefix}/bin/tolvane" doc.txt
                WORKING_DIRECTORY "${WORK_DIR}/elsewhere"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
check(status EQUAL 0 MESSAGE "the installed converter failed: ${err}")
string(FIND "${out}" "(${prefix}/share/tolvane/tolvane.def)" at)
check(NOT at EQUAL -1 MESSAGE "the progress line does not name the installed definition file")
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK_DIR}/elsewhere/doc.txt"
                        "${SOURCE_DIR}/tests/fixtures/pc98_memo.expected.txt"
                RESULT_VARIABLE status)
check(status EQUAL 0 MESSAGE "the installed rules did not apply")

# 2. DESTDIR staging: the files land below DESTDIR, the stored path names the
#    final place.
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${WORK_DIR}/stage
                        ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix /opt/tolvane-test
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
check(status EQUAL 0 MESSAGE "the staged install failed: ${err}")
set(staged "${WORK_DIR}/stage/opt/tolvane-test")
check(EXISTS "${staged}/share/tolvane/tolvane.def" MESSAGE "nothing staged")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TLVDEF LC_ALL=C "${staged}/bin/tolvane" doc.txt
                WORKING_DIRECTORY "${WORK_DIR}/elsewhere"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
string(FIND "${err}" "/opt/tolvane-test/share/tolvane/tolvane.def: " at)
check(NOT at EQUAL -1 MESSAGE "the staged converter does not look in /opt/tolvane-test: ${err}")

# 3. The converter in the build folder keeps its relative default.
file(READ "${BUILD_DIR}/tolvane" image HEX)
string(HEX "-*-Patch-*-" marker)
string(HEX "tolvane.def" relative)
string(FIND "${image}" "${marker}0000000000${relative}00" at)
check(NOT at EQUAL -1 MESSAGE "the built converter no longer stores tolvane.def")

file(REMOVE_RECURSE "${WORK_DIR}")
