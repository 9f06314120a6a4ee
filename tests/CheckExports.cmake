# SPDX-License-Identifier: Apache-2.0
# Fails when the library exports a symbol outside namespace velk (its type
# information and vtables included), e.g. a private helper or an
# instantiation of a standard-library template.
execute_process(COMMAND nm -D --defined-only -C ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(count 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # "<address> <type> <name>"; the version node itself is an absolute symbol.
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
  if(name MATCHES "^VELK_1$")
    continue()
  endif()
  if(NOT name MATCHES "^((typeinfo|typeinfo name|vtable|VTT) for )?velk::")
    message(SEND_ERROR "exported outside namespace velk: ${name}")
  endif()
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no velk symbol exported from ${LIBRARY}")
endif()
message(STATUS "${count} exported symbols, all in namespace velk")
