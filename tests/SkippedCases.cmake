# SPDX-License-Identifier: Apache-2.0
# velk_report_skipped(<test> <sources...>): when the sources of the test
# program can skip a case (GTEST_SKIP), registers <test>.skipped beside it,
# which runs after it and shows as skipped in ctest's summary exactly when
# the program skipped a case, listing each with its reason. The program's own
# entry still passes or fails on the cases that ran: a skip reported through
# the whole program would hide the cases that passed beside it, and one ctest
# entry per case would start every program once per case (slow under an
# emulator).
function(velk_report_skipped test)
  set(skips FALSE)
  foreach(source IN LISTS ARGN)
    file(READ ${CMAKE_CURRENT_SOURCE_DIR}/${source} text)
    if(text MATCHES "GTEST_SKIP")
      set(skips TRUE)
    endif()
  endforeach()
  if(NOT skips)
    return()
  endif()
  set(report ${CMAKE_CURRENT_BINARY_DIR}/reports/${test}.xml)
  set_tests_properties(${test} PROPERTIES
    ENVIRONMENT_MODIFICATION "GTEST_OUTPUT=set:xml:${report}"
    FIXTURES_SETUP ${test}.cases)
  add_test(NAME ${test}.skipped
    COMMAND ${CMAKE_COMMAND} -DREPORT=${report} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ReportSkipped.cmake)
  set_tests_properties(${test}.skipped PROPERTIES
    FIXTURES_REQUIRED ${test}.cases
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()
