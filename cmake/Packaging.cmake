# SPDX-License-Identifier: Apache-2.0
# Debian packages through CPack (`cpack -G DEB` in the build directory), in the
# usual split of a shared library:
#   libvelk-util1     the versioned shared library (component Runtime; the
#                     number is the SONAME's)
#   libvelk-util-dev  headers, the .so link, the CMake package, velk_util.pc
#                     and the examples' sources (component Development)
#   velk-util         the program and its man page (component Program)
# Configure with -DCMAKE_INSTALL_PREFIX=/usr so that GNUInstallDirs picks the
# multiarch library directory the packages install into.
#
# The Debian changelog is generated from the release entry of CHANGELOG.md,
# which must name the project version; every package carries both changelogs
# and the copyright file under /usr/share/doc/<package>/. Those files are
# installed only into the packages (EXCLUDE_FROM_ALL), not by a plain
# `cmake --install`.

# Installed into /usr, the programs find the library on the system's search
# path; a run path (as a relocatable install sets) would override the
# system's policy, which Debian forbids. The cache entry is what every
# directory sees at generation time, so it holds for targets defined before
# this file; it is given back when the prefix moves away from /usr.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(CMAKE_SKIP_INSTALL_RPATH ON CACHE BOOL "No run path in programs installed into /usr" FORCE)
  set(VELK_RPATH_SKIPPED_FOR_USR ON CACHE INTERNAL "")
elseif(VELK_RPATH_SKIPPED_FOR_USR)
  set(CMAKE_SKIP_INSTALL_RPATH OFF CACHE BOOL "" FORCE)
  unset(VELK_RPATH_SKIPPED_FOR_USR CACHE)
endif()

set(VELK_DEB_RELEASE 1)
set(VELK_DEB_VERSION ${PROJECT_VERSION}-${VELK_DEB_RELEASE})
set(VELK_DEB_MAINTAINER "velk_util developers <velk-util@velk.invalid>")

# --- the Debian changelog, from CHANGELOG.md ---------------------------------

# Sets <out> to an RFC 2822 date (Debian changelog trailer) for the ISO date
# YYYY-MM-DD at noon UTC, so the text depends on CHANGELOG.md alone.
function(velk_rfc2822_date iso out)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" _ "${iso}")
  set(year ${CMAKE_MATCH_1})
  math(EXPR month "1${CMAKE_MATCH_2} - 100")
  math(EXPR day "1${CMAKE_MATCH_3} - 100")
  # Sakamoto's day of the week, 0 for Sunday.
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR m0 "${month} - 1")
  list(GET offsets ${m0} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(days Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET days ${weekday} dayname)
  list(GET months ${m0} monthname)
  if(day LESS 10)
    set(day 0${day})
  endif()
  set(${out} "${dayname}, ${day} ${monthname} ${year} 12:00:00 +0000" PARENT_SCOPE)
endfunction()

set(changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
file(STRINGS ${changelog} releases REGEX "^## \\[[0-9]+\\.[0-9]+\\.[0-9]+\\] - ")
list(GET releases 0 latest)
string(REGEX MATCH "^## \\[([^]]+)\\] - ([0-9-]+)" _ "${latest}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's latest release is '${CMAKE_MATCH_1}', the project's "
    "version ${PROJECT_VERSION}: give the release its entry in CHANGELOG.md")
endif()
velk_rfc2822_date("${CMAKE_MATCH_2}" VELK_RELEASE_DATE)

set(VELK_DEB_DOC_STAGE ${PROJECT_BINARY_DIR}/debian-doc)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
  ${VELK_DEB_DOC_STAGE}/changelog.Debian @ONLY)
configure_file(${changelog} ${VELK_DEB_DOC_STAGE}/changelog COPYONLY)
find_program(VELK_GZIP gzip)
if(NOT VELK_GZIP)
  message(FATAL_ERROR "gzip is needed for the packages' changelogs")
endif()
# -n: no name or time stamp in the header, so the packages are reproducible.
foreach(name changelog.Debian changelog)
  execute_process(COMMAND ${VELK_GZIP} -9nf ${VELK_DEB_DOC_STAGE}/${name} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# --- documentation of each package ---------------------------------------------

set(VELK_DEB_PACKAGE_Runtime libvelk-util${PROJECT_VERSION_MAJOR})
set(VELK_DEB_PACKAGE_Development libvelk-util-dev)
set(VELK_DEB_PACKAGE_Program velk-util)
foreach(component Runtime Development Program)
  install(FILES
    ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
    ${VELK_DEB_DOC_STAGE}/changelog.Debian.gz
    ${VELK_DEB_DOC_STAGE}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VELK_DEB_PACKAGE_${component}}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# --- CPack ----------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velk-util)
set(CPACK_PACKAGE_VENDOR "velk_util developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description below starts with its own synopsis. CPackDeb
# prepends the summary to it unless the summary is CPack's default, so the
# summary is given exactly that.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGE_CONTACT "${VELK_DEB_MAINTAINER}")
# Debian packages install into /usr whatever the build's own prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Debian packages: configure with -DCMAKE_INSTALL_PREFIX=/usr for the "
    "multiarch library directory and programs without a run path")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development Program)
# Man pages are compressed in the staging tree, as Debian wants them.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/CompressManPages.cmake)

set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELK_DEB_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELK_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# What the binaries need from the system comes from dpkg-shlibdeps; only the
# dependencies among the three packages are written here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${VELK_DEB_PACKAGE_Runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file tells the packages of other programs linked against the
# library which package to depend on; the trigger runs ldconfig. (Only the
# library package holds a shared object, so only it gets a shlibs file.)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# CPackDeb also writes a postinst and a postrm that call ldconfig for any
# library under /usr/lib, with no switch to leave them out: lintian warns
# (maintscript-calls-ldconfig), and the extra call does no harm. Its other
# warning, initial-upload-closes-no-bugs, asks for the bug that announces a
# package to Debian, which these are not uploaded to.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"general-purpose C++ utilities for point-data processing
velk_util gives programs of a point-data processing system bounding boxes
and their text form, file and stream utilities, memory mapping, string
utilities (Base64, JSON and display escapes, word wrapping, hex dumps,
shell-like word splitting), environment and shell commands, backtraces, a
thread pool, random numbers and WGS84 georeferencing.
.
This package holds the shared library libvelk_util.so.${PROJECT_VERSION_MAJOR}.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${VELK_DEB_PACKAGE_Development})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${VELK_DEB_PACKAGE_Runtime} (= ${VELK_DEB_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"general-purpose C++ utilities for point-data processing (development files)
velk_util gives programs of a point-data processing system bounding boxes,
file and string utilities, a thread pool, random numbers and WGS84
georeferencing.
.
This package holds the C++17 headers, the link to the shared library, the
CMake package velk_util (target velk::util), the pkg-config file
velk_util.pc and the sources of three example programs.")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME ${VELK_DEB_PACKAGE_Program})
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "${VELK_DEB_PACKAGE_Runtime} (>= ${VELK_DEB_VERSION})")
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
"text, bounds and georeferencing utilities of velk_util at the shell
velk-util puts the text functions of the velk_util library on the command
line: Base64 encoding and decoding, hex dumps, JSON and display escapes,
word wrapping, shell-like word splitting, globbing, reading and printing
bounding boxes, and WGS84 georeferencing of scanner measurements. Input of
any size runs in bounded memory.")

include(CPack)
