# SPDX-License-Identifier: Apache-2.0
# cmake -DREPORT=FILE -P ReportSkipped.cmake: prints each GoogleTest case that
# the XML report FILE says was skipped, with its reason, as
#   [  SKIPPED ] Suite.Case: reason
# so that ctest, matching that text, shows the program's skipped cases as a
# skipped test of their own; prints that nothing was skipped otherwise.
if(NOT EXISTS "${REPORT}")
  message(FATAL_ERROR "no GoogleTest report ${REPORT}: did the test program run?")
endif()
file(READ "${REPORT}" xml)
# One list item per case. The report's own semicolons would split it
# further, and its brackets (CDATA sections) would keep items together.
string(REPLACE ";" "@SEMICOLON@" xml "${xml}")
string(REPLACE "[" "@LEFT@" xml "${xml}")
string(REPLACE "]" "@RIGHT@" xml "${xml}")
string(REPLACE "<testcase " ";" cases "${xml}")
set(found FALSE)
foreach(case IN LISTS cases)
  if(NOT case MATCHES "result=\"skipped\"")
    continue()
  endif()
  set(found TRUE)
  string(REGEX MATCH "^name=\"([^\"]*)\"" _ "${case}")
  set(name "${CMAKE_MATCH_1}")
  string(REGEX MATCH " classname=\"([^\"]*)\"" _ "${case}")
  set(suite "${CMAKE_MATCH_1}")
  string(REGEX MATCH "<skipped message=\"([^\"]*)\"" _ "${case}")
  set(reason "${CMAKE_MATCH_1}")
  # The message starts with the source position and holds XML escapes.
  string(REGEX REPLACE "^[^&]*&#x0A@SEMICOLON@" "" reason "${reason}")
  string(REPLACE "&#x0A@SEMICOLON@" " " reason "${reason}")
  string(REPLACE "@SEMICOLON@" ";" reason "${reason}")
  string(REPLACE "@LEFT@" "[" reason "${reason}")
  string(REPLACE "@RIGHT@" "]" reason "${reason}")
  string(REPLACE "&quot;" "\"" reason "${reason}")
  string(REPLACE "&apos;" "'" reason "${reason}")
  string(REPLACE "&lt;" "<" reason "${reason}")
  string(REPLACE "&gt;" ">" reason "${reason}")
  string(REPLACE "&amp;" "&" reason "${reason}")
  message("[  SKIPPED ] ${suite}.${name}: ${reason}")
endforeach()
if(NOT found)
  message("no case skipped")
endif()
