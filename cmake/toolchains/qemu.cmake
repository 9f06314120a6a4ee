# SPDX-License-Identifier: Apache-2.0
# Shared part of the toolchains whose programs run under qemu-user. The
# including file sets VELK_TRIPLE and VELK_QEMU (e.g. qemu-aarch64).
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# ctest and the build run every target program through qemu-run, which gives
# it the sysroot's loader and libraries. Programs that the tests start
# themselves get the same treatment through <program>.qemu wrappers
# (cmake/Emulator.cmake).
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_CURRENT_LIST_DIR}/qemu-run;${VELK_QEMU};/usr/${VELK_TRIPLE})
