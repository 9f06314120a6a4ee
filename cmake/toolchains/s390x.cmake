# SPDX-License-Identifier: Apache-2.0
# 64-bit IBM Z: big-endian, unsigned char. Run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VELK_TRIPLE s390x-linux-gnu)
set(VELK_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/qemu.cmake)
