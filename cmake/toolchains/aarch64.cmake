# SPDX-License-Identifier: Apache-2.0
# 64-bit ARM: unsigned char, fused multiply-add. Run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VELK_TRIPLE aarch64-linux-gnu)
set(VELK_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/qemu.cmake)
