// SPDX-License-Identifier: Apache-2.0
// Private: growing a string that a kernel fills at once. A string made as
// `std::string(n, '\0')` is written twice, and for a result that a kernel
// writes near the speed of memcpy the zeros cost a good part of the time.
// With C++23's resize_and_overwrite the kernel writes straight into the new
// bytes instead. The library is built as C++17, where this is the zeroed
// string, until it moves to C++23.
#pragma once

#include <cstddef>
#include <string>

namespace velk::detail {
namespace {

// Grows `s` to `size` bytes, keeping its own, and calls `fill(p)` with
// p = s.data(); `fill` writes the bytes from p up to the length it returns,
// at most `size`, which becomes the length of `s`.
template <typename Fill> void overwrite(std::string& s, std::size_t size, Fill fill) {
#if defined(__cpp_lib_string_resize_and_overwrite)
  s.resize_and_overwrite(size, [&](char* p, std::size_t) { return fill(p); });
#else
  s.resize(size);
  s.resize(fill(s.data()));
#endif
}

} // namespace
} // namespace velk::detail
