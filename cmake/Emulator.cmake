# SPDX-License-Identifier: Apache-2.0
# Where programs run under CMAKE_CROSSCOMPILING_EMULATOR, gives every
# executable of the build tree a wrapper <program>.qemu that runs it through
# the emulator, as binfmt_misc would. The tests start these wrappers wherever
# they start a program of the build (VELK_PROGRAM_SUFFIX), and the emulator
# hands them to a program as its argv[0], for the programs that re-execute
# themselves.
set(VELK_PROGRAM_SUFFIX "")
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(VELK_PROGRAM_SUFFIX .qemu)
endif()

function(velk_collect_executables dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    velk_collect_executables(${subdir} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Call once, at the end of the top-level CMakeLists.txt.
function(velk_emulator_wrappers)
  if(NOT VELK_PROGRAM_SUFFIX)
    return()
  endif()
  set(emulator "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND emulator "'${word}' ")
  endforeach()
  velk_collect_executables(${PROJECT_SOURCE_DIR} executables)
  foreach(target IN LISTS executables)
    file(GENERATE OUTPUT $<TARGET_FILE:${target}>${VELK_PROGRAM_SUFFIX}
      CONTENT "#!/bin/sh\nexec ${emulator}'$<TARGET_FILE:${target}>' \"$@\"\n"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                       WORLD_READ WORLD_EXECUTE)
  endforeach()
endfunction()
