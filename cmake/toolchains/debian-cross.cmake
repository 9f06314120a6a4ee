# SPDX-License-Identifier: Apache-2.0
# Shared part of the toolchains for Debian's cross compilers. The including
# file sets VELK_TRIPLE (e.g. aarch64-linux-gnu) and CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VELK_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELK_TRIPLE}-g++)

# Headers and libraries come from the cross sysroot only; programs (cmake,
# python, the shell) from the build machine. Packages may also come from the
# prefixes on CMAKE_PREFIX_PATH, where the GoogleTest built for the target is.
set(CMAKE_FIND_ROOT_PATH /usr/${VELK_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
