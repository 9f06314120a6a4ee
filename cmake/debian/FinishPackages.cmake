# SPDX-License-Identifier: Apache-2.0
# CPack post-build script: gives the packages CPackDeb made what it cannot
# write itself, and rebuilds each with dpkg-deb:
#   - `Multi-Arch: same` for the packages of CPACK_VELK_MULTIARCH_SAME, whose
#     files are the same on every architecture or under its multiarch
#     directory, so that they install side by side for several architectures;
#   - for the debug packages, what CPackDeb gets wrong or leaves out: a
#     md5sums file that names the packaged paths (not the staging tree's),
#     the debug files (/usr/lib/debug/.build-id/xx/yyyy.debug) not
#     executable, and the documentation directory as a link to the one of
#     the package they belong to (and depend on), as Debian's are.
# dpkg-deb sorts the members, gives the root owner and group to every file
# and dates the archive SOURCE_DATE_EPOCH (cmake/debian/CPackOptions.cmake
# sets it); every file of the tree is dated the same before, the edited
# control file included, so the packages are reproducible.
find_program(VELK_DPKG_DEB dpkg-deb REQUIRED)
find_program(VELK_FIND find REQUIRED)
set(epoch $ENV{SOURCE_DATE_EPOCH})
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set (cmake/debian/CPackOptions.cmake)")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}: ${status} ${err}")
  endif()
endfunction()

# Writes DEBIAN/md5sums of the regular files of <tree>, in name order.
function(velk_write_md5sums tree)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/*)
  list(FILTER files EXCLUDE REGEX "^DEBIAN/")
  list(SORT files)
  set(sums "")
  foreach(path IN LISTS files)
    if(NOT IS_SYMLINK ${tree}/${path})
      file(MD5 ${tree}/${path} sum)
      string(APPEND sums "${sum}  ${path}\n")
    endif()
  endforeach()
  file(WRITE ${tree}/DEBIAN/md5sums "${sums}")
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(directory ${package} DIRECTORY)
  get_filename_component(name ${package} NAME)
  set(tree ${directory}/_finish/${name})
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${directory}/_finish)
  run(${VELK_DPKG_DEB} --raw-extract ${package} ${tree})

  file(READ ${tree}/DEBIAN/control control)
  string(REGEX MATCH "(^|\n)Package: ([^\n]+)" _ "${control}")
  set(package_name ${CMAKE_MATCH_2})
  if(package_name IN_LIST CPACK_VELK_MULTIARCH_SAME AND NOT control MATCHES "\nMulti-Arch:")
    string(REGEX REPLACE "(^|\n)(Architecture: [^\n]+\n)" "\\1\\2Multi-Arch: same\n" control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
  endif()

  if(control MATCHES "\nAuto-Built-Package: debug-symbols\n")
    # Debug files are data to the debugger, not programs.
    run(${VELK_FIND} ${tree}/usr/lib/debug -type f -name "*.debug" -exec chmod 0644 {} +)
    string(REGEX REPLACE "-dbgsym$" "" parent ${package_name})
    file(MAKE_DIRECTORY ${tree}/usr/share/doc)
    file(CREATE_LINK ${parent} ${tree}/usr/share/doc/${package_name} SYMBOLIC)
    velk_write_md5sums(${tree})
  endif()
  run(${VELK_FIND} ${tree} -exec touch --no-dereference --date=@${epoch} {} +)
  file(CHMOD ${tree} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(REMOVE ${package})
  run(${VELK_DPKG_DEB} --root-owner-group -Zgzip -z9 --build ${tree} ${package})
  file(REMOVE_RECURSE ${tree})
endforeach()
file(REMOVE_RECURSE ${directory}/_finish)
