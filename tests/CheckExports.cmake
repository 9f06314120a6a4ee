# SPDX-License-Identifier: Apache-2.0
# Fails when the library exports a symbol outside namespace velk (its type
# information and vtables included), e.g. a private helper or an
# instantiation of a standard-library template, or one without the version
# node of a release (VELK_1, VELK_1.1: cmake/velk_util.map).
execute_process(COMMAND nm -D --defined-only -C ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(count 0)
set(added 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # "<address> <type> <name>@@<node>"; a version node itself is an absolute
  # symbol.
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
  if(name MATCHES "^VELK_1(\\.1)?$")
    continue()
  endif()
  if(NOT name MATCHES "^((typeinfo|typeinfo name|vtable|VTT) for )?velk::")
    message(SEND_ERROR "exported outside namespace velk: ${name}")
  endif()
  if(name MATCHES "@@VELK_1\\.1$")
    math(EXPR added "${added} + 1")
  elseif(NOT name MATCHES "@@VELK_1$")
    message(SEND_ERROR "exported without a release's version node: ${name}")
  endif()
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no velk symbol exported from ${LIBRARY}")
endif()
if(added EQUAL 0)
  message(FATAL_ERROR "no symbol of ${LIBRARY} carries the version node VELK_1.1")
endif()
message(STATUS "${count} exported symbols, all in namespace velk, ${added} of them added in 1.1")
