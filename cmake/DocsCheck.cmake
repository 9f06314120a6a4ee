# SPDX-License-Identifier: Apache-2.0
# cmake -DXML=<Doxygen's XML output> -DHEADERS=<header;...> -P DocsCheck.cmake
#
# Doxygen warns about every undocumented class, function, member, type and
# macro, but not about an undocumented namespace, whose page then has no text
# or, when none of its members has any either, is left out without a word.
# Fails unless each namespace that the headers open (velk::detail aside),
# as Doxygen lists them per header and as the headers' lines show, has a
# comment of its own in the XML output.
cmake_minimum_required(VERSION 3.25)

file(READ ${XML}/index.xml index)

# The namespace's own description is the last brief and detailed description
# of its compound's file: its members' come before them, each inside its
# memberdef. (Everything else there, such as the namespace's name or the
# list of its classes, is no description.)
function(namespace_text name out)
  set(${out} "" PARENT_SCOPE)
  string(REGEX MATCH "<compound refid=\"([^\"]*)\" kind=\"namespace\"><name>${name}</name>" found
         "${index}")
  if(NOT found)
    return()
  endif()
  file(READ ${XML}/${CMAKE_MATCH_1}.xml compound)
  string(FIND "${compound}" "<briefdescription>" start REVERSE)
  string(FIND "${compound}" "</detaileddescription>" end REVERSE)
  if(start EQUAL -1 OR end LESS start)
    return()
  endif()
  math(EXPR length "${end} - ${start}")
  string(SUBSTRING "${compound}" ${start} ${length} compound)
  string(REGEX REPLACE "<[^>]*>|[ \t\r\n]" "" text "${compound}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Part of the interface unless it lies inside a detail namespace.
function(add_public_namespace name)
  if(NOT name MATCHES "(^|::)detail(::|$)")
    set(namespaces ${namespaces} ${name} PARENT_SCOPE)
  endif()
endfunction()

set(namespaces "")
# Doxygen's own account: each header's compound lists the namespaces opened
# in it, however they are written (`namespace a::b {`, on one line with its
# members, inline), as long as something in them is documented, which is
# exactly the case its warnings miss.
string(REGEX MATCHALL "<compound refid=\"[^\"]*\" kind=\"file\">" files "${index}")
foreach(entry IN LISTS files)
  string(REGEX MATCH "refid=\"([^\"]*)\"" found "${entry}")
  file(READ ${XML}/${CMAKE_MATCH_1}.xml compound)
  string(REGEX MATCHALL "<innernamespace refid=\"[^\"]*\"[^>]*>[^<]*</innernamespace>" inner
         "${compound}")
  foreach(entry IN LISTS inner)
    string(REGEX REPLACE "^<[^>]*>([^<]*)<.*" "\\1" name "${entry}")
    add_public_namespace(${name})
  endforeach()
endforeach()

# And the headers' text, for a namespace Doxygen left out of those lists: the
# headers open and close each namespace on a line of its own,
# `namespace NAME {` and `} // namespace NAME`, NAME possibly qualified.
foreach(header IN LISTS HEADERS)
  file(STRINGS ${header} lines
       REGEX "^((inline )?namespace [A-Za-z_][A-Za-z0-9_:]* {|} // namespace )")
  set(open "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(inline )?namespace ([A-Za-z0-9_:]+) {")
      list(APPEND open ${CMAKE_MATCH_2})
      list(JOIN open "::" name)
      add_public_namespace(${name})
    else()
      list(POP_BACK open)
    endif()
  endforeach()
endforeach()

set(missing "")
list(REMOVE_DUPLICATES namespaces)
foreach(name IN LISTS namespaces)
  namespace_text(${name} text)
  if(text STREQUAL "")
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "Namespaces without a comment of their own: ${missing}")
endif()
