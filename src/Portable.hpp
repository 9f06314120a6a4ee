// SPDX-License-Identifier: Apache-2.0
// The switch between the library's vector kernels and its portable code.
#pragma once

#include <cstdlib>
#include <cstring>

namespace velk::detail {

// True when the environment variable VELK_PORTABLE is "1": every function
// with vector kernels (Base64, escapeJSON, replaceAll, hexDump) then runs its
// portable code, with the same results. Read once, at the first call, so one
// process never mixes the two.
inline bool portableRequested() {
  static const bool requested = [] {
    const char* value = std::getenv("VELK_PORTABLE");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return requested;
}

} // namespace velk::detail
