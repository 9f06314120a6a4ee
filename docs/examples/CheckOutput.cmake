# SPDX-License-Identifier: Apache-2.0
# cmake -DPROGRAM=<program> -DEXPECTED=<file> -DVERSION=<x.y.z> -P CheckOutput.cmake
#
# Runs PROGRAM and fails unless it exits with 0 and its standard output is
# exactly EXPECTED, in which @PROJECT_VERSION@ and @PROJECT_VERSION_MAJOR@,
# _MINOR@ and _PATCH@ stand for VERSION's parts (as cmake/Docs.cmake fills
# them in for the guide). Standard error is shown, never compared.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${status}\n${output}${errors}")
endif()

set(PROJECT_VERSION ${VERSION})
string(REPLACE "." ";" parts ${VERSION})
list(GET parts 0 PROJECT_VERSION_MAJOR)
list(GET parts 1 PROJECT_VERSION_MINOR)
list(GET parts 2 PROJECT_VERSION_PATCH)
file(READ ${EXPECTED} expected)
string(CONFIGURE "${expected}" expected @ONLY)
if(NOT output STREQUAL expected)
  # STATUS keeps the lines as they are; an error message would reflow them.
  message(STATUS "printed:\n${output}")
  message(STATUS "expected:\n${expected}")
  message(FATAL_ERROR "${PROGRAM}: the output differs from ${EXPECTED}")
endif()
