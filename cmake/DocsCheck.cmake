# SPDX-License-Identifier: Apache-2.0
# cmake -DXML=<Doxygen's XML output> -DHEADERS=<header;...> -P DocsCheck.cmake
#
# Doxygen warns about every undocumented class, function, member, type and
# macro, but not about an undocumented namespace, whose page then has no text
# or, when none of its members has any either, is left out without a word.
# Fails unless each namespace that the headers open (velk::detail aside) has
# a comment of its own in the XML output.
cmake_minimum_required(VERSION 3.25)

file(READ ${XML}/index.xml index)

# The namespace's own description follows its members in the compound's file.
function(namespace_text name out)
  set(${out} "" PARENT_SCOPE)
  string(REGEX MATCH "<compound refid=\"([^\"]*)\" kind=\"namespace\"><name>${name}</name>" found
         "${index}")
  if(NOT found)
    return()
  endif()
  file(READ ${XML}/${CMAKE_MATCH_1}.xml compound)
  string(FIND "${compound}" "</sectiondef>" last REVERSE)
  if(last GREATER -1)
    string(SUBSTRING "${compound}" ${last} -1 compound)
  endif()
  string(FIND "${compound}" "<location" end)
  string(SUBSTRING "${compound}" 0 ${end} compound)
  string(REGEX REPLACE "<[^>]*>|[ \t\r\n]" "" text "${compound}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(missing "")
foreach(header IN LISTS HEADERS)
  # The headers open and close each namespace on a line of its own:
  # `namespace NAME {` and `} // namespace NAME`.
  file(STRINGS ${header} lines REGEX "^(namespace [A-Za-z_][A-Za-z0-9_]* {|} // namespace )")
  set(open "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^namespace ([A-Za-z0-9_]+) {")
      list(APPEND open ${CMAKE_MATCH_1})
      list(JOIN open "::" name)
      if(NOT "detail" IN_LIST open)
        namespace_text(${name} text)
        if(text STREQUAL "")
          list(APPEND missing ${name})
        endif()
      endif()
    else()
      list(POP_BACK open)
    endif()
  endforeach()
endforeach()
if(missing)
  list(REMOVE_DUPLICATES missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "Namespaces without a comment of their own: ${missing}")
endif()
