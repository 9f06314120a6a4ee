# SPDX-License-Identifier: Apache-2.0
# Installs the headers, the library, the CMake package velk_util (target
# velk::util) and the pkg-config file velk_util.pc.
#
# Every rule names its component, which is the Debian package it goes into
# (cmake/Packaging.cmake): Runtime the shared library, Development what a
# program needs to build against it, Program velk-util. A plain
# `cmake --install` installs all three.

# velk_install_program(<target> <destination>) installs a program that links
# the library into <destination> (relative to the prefix) with a run path
# relative to itself, so that it finds libvelk_util.so.1 from any prefix, also
# after the installed tree has been copied elsewhere, without LD_LIBRARY_PATH.
function(velk_install_program target destination)
  if(NOT VELK_INSTALL)
    return()
  endif()
  file(RELATIVE_PATH to_libdir /prefix/${destination} /prefix/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_libdir}")
  install(TARGETS ${target} RUNTIME DESTINATION ${destination})
endfunction()

# Without VELK_INSTALL (velk as a parent's subproject) nothing of velk is
# installed with the parent's own files.
if(NOT VELK_INSTALL)
  return()
endif()

include(CMakePackageConfigHelpers)

set(VELK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/velk_util)

install(TARGETS velk_util EXPORT velk_utilTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/velk
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development
  FILES_MATCHING PATTERN "*.hpp")
install(FILES ${PROJECT_BINARY_DIR}/include/velk/Version.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velk COMPONENT Development)

install(EXPORT velk_utilTargets
  NAMESPACE velk::
  FILE velk_utilTargets.cmake
  DESTINATION ${VELK_CMAKE_DIR} COMPONENT Development)
# The build tree is usable as a package too (find_package with velk_util_DIR).
export(EXPORT velk_utilTargets
  NAMESPACE velk::
  FILE ${PROJECT_BINARY_DIR}/velk_utilTargets.cmake)

configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/velk_utilConfig.cmake.in
  ${PROJECT_BINARY_DIR}/velk_utilConfig.cmake
  INSTALL_DESTINATION ${VELK_CMAKE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/velk_utilConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/velk_utilConfig.cmake
  ${PROJECT_BINARY_DIR}/velk_utilConfigVersion.cmake
  DESTINATION ${VELK_CMAKE_DIR} COMPONENT Development)

# The .pc file finds the prefix relative to itself, so the installed tree can
# be moved; installed into /usr (the Debian packages) it names /usr, so that
# pkg-config leaves out the system directories.
set(VELK_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(VELK_PC_PREFIX /usr)
else()
  file(RELATIVE_PATH VELK_PC_TO_PREFIX /prefix/${VELK_PC_DIR} /prefix)
  set(VELK_PC_PREFIX "\${pcfiledir}/${VELK_PC_TO_PREFIX}")
endif()
# What a static link against the library needs besides it: the threads, and
# the dynamic loader's library where dladdr is not in the C library itself.
set(VELK_PC_LIBS_PRIVATE -pthread)
foreach(lib IN LISTS CMAKE_DL_LIBS)
  string(APPEND VELK_PC_LIBS_PRIVATE " -l${lib}")
endforeach()
# A static library's users compile with its definition (velk/Common.hpp).
if(velk_shared)
  set(VELK_PC_CFLAGS "")
else()
  set(VELK_PC_CFLAGS " -DVELK_STATIC")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/velk_util.pc.in
  ${PROJECT_BINARY_DIR}/velk_util.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velk_util.pc
  DESTINATION ${VELK_PC_DIR} COMPONENT Development)
