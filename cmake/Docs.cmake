# SPDX-License-Identifier: Apache-2.0
# velk_docs: the reference documentation, rendered by Doxygen from the public
# headers' /// comments (the generated velk/Version.hpp included), with the
# user's guide docs/guide.md as its main page and the programs of
# docs/examples/ in it, into ${PROJECT_BINARY_DIR}/docs/html.
#
# Any Doxygen warning fails the target, and Doxygen warns about every public
# class, function, member, type and macro without text (velk::detail, not
# part of the interface, left out) as well as about a comment it cannot read;
# cmake/DocsCheck.cmake then fails on a namespace without text, of which
# Doxygen says nothing.
# Not part of `all`: `cmake --build B --target velk_docs`.
find_package(Doxygen 1.9)

set(VELK_DOCS_HTML ${PROJECT_BINARY_DIR}/docs/html)

if(DOXYGEN_FOUND)
  set(DOXYGEN_PROJECT_NAME velk_util)
  set(DOXYGEN_PROJECT_NUMBER ${PROJECT_VERSION})
  set(DOXYGEN_PROJECT_BRIEF "${PROJECT_DESCRIPTION}")
  set(DOXYGEN_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/docs)
  # Doxygen reads the headers and the guide through links in one directory,
  # velk-docs-input/{guide.md,velk/*.hpp}: the generated velk/Version.hpp then
  # stands beside the others, and no path of the source or build tree reaches
  # a page (Doxygen names each directory's page after its path), so the same
  # commit gives the same pages wherever it is built. Its warnings name the
  # links, which lead to the files themselves.
  set(velk_docs_input ${PROJECT_BINARY_DIR}/velk-docs-input)
  file(REMOVE_RECURSE ${velk_docs_input})
  file(MAKE_DIRECTORY ${velk_docs_input}/velk)
  file(GLOB velk_headers ${PROJECT_SOURCE_DIR}/include/velk/*.hpp)
  list(APPEND velk_headers ${PROJECT_BINARY_DIR}/include/velk/Version.hpp)
  set(velk_docs_headers "")
  foreach(header IN LISTS velk_headers)
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${velk_docs_input}/velk/${name} SYMBOLIC)
    list(APPEND velk_docs_headers ${velk_docs_input}/velk/${name})
  endforeach()
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/docs/guide.md ${velk_docs_input}/guide.md SYMBOLIC)

  # Pages name the headers as a program includes them, <velk/Bounds.hpp>.
  set(DOXYGEN_STRIP_FROM_PATH ${velk_docs_input})
  set(DOXYGEN_STRIP_FROM_INC_PATH ${velk_docs_input})
  set(DOXYGEN_FILE_PATTERNS *.hpp *.md)

  # Undocumented entities must be warned about, which EXTRACT_ALL would stop.
  set(DOXYGEN_EXTRACT_ALL NO)
  # velk::logNames is a static (internal linkage) table of the interface.
  set(DOXYGEN_EXTRACT_STATIC YES)
  set(DOXYGEN_EXCLUDE_SYMBOLS detail velk::detail)
  # The first sentence of each comment is its summary, as in LLVM's headers.
  set(DOXYGEN_JAVADOC_AUTOBRIEF YES)
  # The export macro is no part of a declaration's meaning.
  set(DOXYGEN_MACRO_EXPANSION YES)
  set(DOXYGEN_EXPAND_ONLY_PREDEF YES)
  set(DOXYGEN_PREDEFINED VELK_EXPORT=)

  set(DOXYGEN_QUIET YES)
  set(DOXYGEN_WARN_IF_UNDOCUMENTED YES)
  set(DOXYGEN_WARN_IF_DOC_ERROR YES)
  set(DOXYGEN_WARN_AS_ERROR FAIL_ON_WARNINGS)

  set(DOXYGEN_USE_MDFILE_AS_MAINPAGE ${velk_docs_input}/guide.md)
  # The guide shows each example's source and what it prints, NAME.out with
  # the version filled in, as docs/examples/CheckOutput.cmake compares it.
  file(GLOB velk_example_sources ${PROJECT_SOURCE_DIR}/docs/examples/*.cpp)
  file(GLOB velk_example_outputs ${PROJECT_SOURCE_DIR}/docs/examples/*.out)
  foreach(output IN LISTS velk_example_outputs)
    get_filename_component(name ${output} NAME)
    configure_file(${output} ${PROJECT_BINARY_DIR}/velk-docs-output/${name} @ONLY)
  endforeach()
  set(DOXYGEN_EXAMPLE_PATH ${velk_example_sources} ${PROJECT_BINARY_DIR}/velk-docs-output)
  set(DOXYGEN_GENERATE_LATEX NO)
  # The same commit gives the same pages: no date, no graphs from whatever
  # Graphviz is installed.
  set(DOXYGEN_HTML_TIMESTAMP NO)
  set(DOXYGEN_HAVE_DOT NO)

  # For the check below, beside the HTML.
  set(DOXYGEN_GENERATE_XML YES)

  doxygen_add_docs(velk_docs
    ${velk_docs_input}/guide.md
    ${velk_docs_headers}
    COMMENT "Reference documentation into ${VELK_DOCS_HTML}")
  add_custom_command(TARGET velk_docs POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DXML=${PROJECT_BINARY_DIR}/docs/xml "-DHEADERS=${velk_headers}"
            -P ${PROJECT_SOURCE_DIR}/cmake/DocsCheck.cmake
    VERBATIM)
else()
  message(STATUS "Doxygen 1.9 or newer not found: velk_docs only says how to install it")
  add_custom_target(velk_docs
    COMMAND ${CMAKE_COMMAND} -E echo
      "velk_docs: Doxygen 1.9 or newer is needed: apt-get install doxygen, then configure again"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()

if(VELK_INSTALL)
  # The HTML of a velk_docs build, for the documentation package. Outside a
  # plain `cmake --install`; `cmake --install B --component doc` takes it.
  install(CODE "
    if(NOT EXISTS \"${VELK_DOCS_HTML}/index.html\")
      message(FATAL_ERROR \"${VELK_DOCS_HTML} is not built: build the target velk_docs first\")
    endif()"
    COMPONENT doc EXCLUDE_FROM_ALL)
  install(DIRECTORY ${VELK_DOCS_HTML}/
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libvelk-util-dev/html
    COMPONENT doc EXCLUDE_FROM_ALL)
endif()
