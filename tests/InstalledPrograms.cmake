# SPDX-License-Identifier: Apache-2.0
# Installs the build tree BUILD into a fresh prefix under WORK, copies the
# prefix elsewhere and removes the original, then runs the copied velk-util
# and an example with LD_LIBRARY_PATH unset: they must find libvelk_util.so.1
# through run paths relative to themselves.
#   cmake -DBUILD=<build dir> -DVERSION=<project version> -DWORK=<scratch dir>
#         [-DEMULATOR=<command>]
#         -P InstalledPrograms.cmake
# EMULATOR, the build's CMAKE_CROSSCOMPILING_EMULATOR, runs programs built for
# another processor.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run_checked)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: status ${status}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run_checked(${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix)
run_checked(cp -a ${WORK}/prefix ${WORK}/copy)
file(REMOVE_RECURSE ${WORK}/prefix)

set(tool ${WORK}/copy/bin/velk-util)
set(example ${WORK}/copy/libexec/velk_util/examples/read_bounds)
find_program(READELF readelf)
foreach(program ${tool} ${example})
  if(NOT EXISTS ${program})
    message(FATAL_ERROR "not installed: ${program}")
  endif()
  if(READELF)
    run_checked(${READELF} -d ${program})
    if(NOT out MATCHES "\\((RUNPATH|RPATH)\\)[^\n]*\\[\\$ORIGIN/")
      message(FATAL_ERROR "${program} has no run path relative to itself:\n${out}")
    endif()
  endif()
endforeach()
if(NOT EXISTS ${WORK}/copy/share/man/man1/velk-util.1)
  message(FATAL_ERROR "the man page is not installed in share/man/man1")
endif()

if(NOT EXISTS ${WORK}/copy/share/bash-completion/completions/velk-util)
  message(FATAL_ERROR "the completion is not installed in share/bash-completion/completions")
endif()

run_checked(env -u LD_LIBRARY_PATH ${EMULATOR} ${tool} --version)
if(NOT out STREQUAL "velk-util ${VERSION}\n")
  message(FATAL_ERROR "installed velk-util --version gave '${out}'")
endif()
file(WRITE ${WORK}/bounds "([1,2],[3,4])\n")
execute_process(COMMAND env -u LD_LIBRARY_PATH ${EMULATOR} ${example} INPUT_FILE ${WORK}/bounds
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "([1, 2], [3, 4])  (2-D)\n")
  message(FATAL_ERROR "installed read_bounds: status ${status}, output '${out}' ${err}")
endif()
file(REMOVE_RECURSE ${WORK})
