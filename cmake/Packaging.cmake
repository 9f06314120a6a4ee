# SPDX-License-Identifier: Apache-2.0
# Debian packages through CPack (`cpack -G DEB` in the build directory), in the
# usual split of a shared library:
#   libvelk-util1     the versioned shared library (component Runtime; the
#                     number is the SONAME's)
#   libvelk-util-dev  headers, the .so link, the CMake package, velk_util.pc
#                     and the examples' sources (component Development)
#   velk-util         the program and its man page (component Program)
#   libvelk-util-doc  the HTML reference, under libvelk-util-dev's
#                     documentation directory, with its doc-base entry
#                     (component doc)
# and, split off the library and the program, their debug information in
# libvelk-util1-dbgsym and velk-util-dbgsym (Debian's .build-id layout).
#
# Only a build configured with -DVELK_PACKAGING=ON defines them, and its
# configure stops with what to install or set when anything the packages
# need is missing, rather than cpack failing later or making packages
# against Debian's policy:
#   - dpkg-dev (dpkg-buildflags for the recipe's flags, dpkg-shlibdeps for
#     the dependencies), file (CPackDeb's) and Doxygen 1.9 (the reference);
#   - the prefix /usr, which CMakeLists.txt sets when none was given, so that
#     GNUInstallDirs gives the multiarch library directory (lib/<triplet>)
#     that a Multi-Arch: same library package must use.
# The reference manual is part of `all` in such a build, so that cpack,
# which builds `all` first, packages it without a separate step.
#
# The Debian changelog is generated from the release entry of CHANGELOG.md,
# which must name the project version; every package carries both changelogs
# and the copyright file under /usr/share/doc/<package>/. Those files are
# installed only into the packages (EXCLUDE_FROM_ALL), not by a plain
# `cmake --install`.
#
# The packages are reproducible: built twice from the same sources, in other
# directories and at other times, they are the same bytes (.ci/packages
# checks it). Every time stamp in them is SOURCE_DATE_EPOCH, by default the
# start (00:00 UTC) of the release date in CHANGELOG.md; the build paths are the
# compiler's business (-ffile-prefix-map, as the README's recipe gives it).

set(velk_missing "")
find_program(VELK_DPKG_BUILDFLAGS dpkg-buildflags)
find_program(VELK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT VELK_DPKG_BUILDFLAGS OR NOT VELK_DPKG_SHLIBDEPS)
  list(APPEND velk_missing dpkg-dev)
endif()
find_program(VELK_FILE file)
if(NOT VELK_FILE)
  list(APPEND velk_missing file)
endif()
find_package(Doxygen 1.9)
if(NOT DOXYGEN_FOUND)
  list(APPEND velk_missing doxygen)
endif()
if(velk_missing)
  list(JOIN velk_missing " " velk_missing)
  message(FATAL_ERROR "The Debian packages (VELK_PACKAGING) need what is missing here: "
    "apt-get install ${velk_missing}, then configure again")
endif()
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "The Debian packages (VELK_PACKAGING) install into /usr, not "
    "${CMAKE_INSTALL_PREFIX}: configure with -DCMAKE_INSTALL_PREFIX=/usr, or without "
    "CMAKE_INSTALL_PREFIX in a new build directory; a build not to be packaged takes "
    "-DVELK_PACKAGING=OFF (the default since 1.1, which a build directory of 1.0 still has ON)")
endif()
if(NOT CMAKE_LIBRARY_ARCHITECTURE OR NOT CMAKE_INSTALL_LIBDIR STREQUAL "lib/${CMAKE_LIBRARY_ARCHITECTURE}")
  message(FATAL_ERROR "The Debian packages (VELK_PACKAGING) put the library into the multiarch "
    "directory lib/<triplet>, here '${CMAKE_INSTALL_LIBDIR}' (triplet '${CMAKE_LIBRARY_ARCHITECTURE}'): "
    "leave CMAKE_INSTALL_LIBDIR unset")
endif()

# Installed into /usr, the programs find the library on the system's search
# path; a run path (as a relocatable install sets) would override the
# system's policy, which Debian forbids. The cache entry is what every
# directory sees at generation time, so it holds for targets defined before
# this file; CMakeLists.txt gives it back in a later configure without
# packages.
set(CMAKE_SKIP_INSTALL_RPATH ON CACHE BOOL "No run path in programs installed into /usr" FORCE)
set(VELK_RPATH_SKIPPED_FOR_USR ON CACHE INTERNAL "")

# The programs of a build tree find the library through a run path relative
# to themselves, not through the build directory's path: that path would be
# in their bytes and their build id, and the packaged velk-util would differ
# with the directory it was built in. Set on every target defined so far,
# whatever its name.
function(velk_build_rpath_from_origin directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      set_target_properties(${target} PROPERTIES BUILD_RPATH_USE_ORIGIN ON)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    velk_build_rpath_from_origin(${subdirectory})
  endforeach()
endfunction()
velk_build_rpath_from_origin(${PROJECT_SOURCE_DIR})

set(VELK_DEB_RELEASE 1)
set(VELK_DEB_VERSION ${PROJECT_VERSION}-${VELK_DEB_RELEASE})
set(VELK_DEB_MAINTAINER "velk_util developers <velk-util-team@velk-util.org>")

# --- the Debian changelog, from CHANGELOG.md ---------------------------------

# Sets <out> to the seconds since 1970-01-01 UTC of the ISO date YYYY-MM-DD at
# 00:00 UTC, the time of the Debian changelog's trailer: the start of the
# day, so that packages of a release dated today never carry a time to come
# (a build that uses their files, a consumer's CMake package, would see them
# newer than anything it makes and regenerate for ever).
function(velk_epoch_seconds iso out)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" _ "${iso}")
  set(y ${CMAKE_MATCH_1})
  math(EXPR m "1${CMAKE_MATCH_2} - 100")
  math(EXPR d "1${CMAKE_MATCH_3} - 100")
  # Days from the civil date, counted in years that begin on 1 March.
  if(m LESS 3)
    math(EXPR y "${y} - 1")
    math(EXPR m "${m} + 9")
  else()
    math(EXPR m "${m} - 3")
  endif()
  math(EXPR days "365 * ${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + (153 * ${m} + 2) / 5 + ${d} - 1 - 719468")
  math(EXPR seconds "${days} * 86400")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# Sets <out> to an RFC 2822 date (Debian changelog trailer) for the ISO date
# YYYY-MM-DD at 00:00 UTC, so the text depends on CHANGELOG.md alone.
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
  set(${out} "${dayname}, ${day} ${monthname} ${year} 00:00:00 +0000" PARENT_SCOPE)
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
velk_epoch_seconds("${CMAKE_MATCH_2}" VELK_RELEASE_EPOCH)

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
set(VELK_DEB_PACKAGE_doc libvelk-util-doc)
foreach(component Runtime Development Program doc)
  install(FILES
    ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
    ${VELK_DEB_DOC_STAGE}/changelog.Debian.gz
    ${VELK_DEB_DOC_STAGE}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VELK_DEB_PACKAGE_${component}}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# The doc-base entry registers the HTML with the system's documentation index.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/libvelk-util-doc.doc-base
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc-base RENAME libvelk-util-doc
  COMPONENT doc EXCLUDE_FROM_ALL)

# cpack builds `all` before it stages the components; Docs.cmake defines
# velk_docs after this file.
add_custom_target(velk_package_docs ALL)
add_dependencies(velk_package_docs velk_docs)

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
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The binaries are staged with their debug information, which CPackDeb moves
# into the -dbgsym packages under /usr/lib/debug/.build-id/ before it strips
# them (so CPack's own stripping stays off).
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development Program doc)
# Read by cpack itself: the packages' time stamps (cmake/debian/CPackOptions.cmake).
set(CPACK_VELK_SOURCE_DATE_EPOCH ${VELK_RELEASE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian/CPackOptions.cmake)
# Man pages are compressed in the staging tree, as Debian wants them.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/CompressManPages.cmake)
# CPackDeb knows no Multi-Arch field and writes its debug packages with a
# md5sums of staging paths and no documentation: the post-build script gives
# them their Debian form (CPackDeb's file names, *-dbgsym_*.ddeb, stay).
set(CPACK_VELK_MULTIARCH_SAME ${VELK_DEB_PACKAGE_Runtime} ${VELK_DEB_PACKAGE_Development}
  ${VELK_DEB_PACKAGE_Runtime}-dbgsym)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/FinishPackages.cmake)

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

set(CPACK_DEBIAN_DOC_PACKAGE_NAME ${VELK_DEB_PACKAGE_doc})
set(CPACK_DEBIAN_DOC_PACKAGE_SECTION doc)
set(CPACK_DEBIAN_DOC_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DOC_DESCRIPTION
"general-purpose C++ utilities for point-data processing (reference manual)
velk_util gives programs of a point-data processing system bounding boxes,
file and string utilities, a thread pool, random numbers and WGS84
georeferencing.
.
This package holds the HTML reference of the library's C++ interface, made
by Doxygen from its headers, under /usr/share/doc/libvelk-util-dev/html.")

include(CPack)
