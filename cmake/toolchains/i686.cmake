# SPDX-License-Identifier: Apache-2.0
# 32-bit x86: 32-bit long and size_t, x87 floating point unless told
# otherwise. Built by the cross compiler, run natively on an x86-64 machine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VELK_TRIPLE i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# The sysroot's C library is for linking only: loaded at run time, forked
# children hang in it. The programs load the system's i386 libraries
# (libc6-i386, lib32stdc++6) through the system loader, which the compiler
# names by default; nothing here may put the sysroot on their run-time search
# path (.ci/platform checks what a test program loads).
