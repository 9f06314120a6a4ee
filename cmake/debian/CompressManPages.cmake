# SPDX-License-Identifier: Apache-2.0
# CPack pre-build script: compresses every man page in the staging tree
# (gzip -9n: no name or time stamp), as Debian packages carry them.
file(GLOB_RECURSE staged "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER staged INCLUDE REGEX "/share/man/man[1-9]/[^/]+\\.[1-9]$")
foreach(page IN LISTS staged)
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
