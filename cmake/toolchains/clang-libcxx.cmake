# SPDX-License-Identifier: Apache-2.0
# x86-64 with clang and LLVM's C++ library (libc++, libc++abi) in place of
# libstdc++. Everything C++ linked into a program, GoogleTest included, must
# be built the same way.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-stdlib=libc++")
