// SPDX-License-Identifier: Apache-2.0
// A consumer's shared library that takes the static velk_util in: velk's
// code must be position-independent to link into it, and none of velk's
// symbols may leave it, so that two such libraries in one process each keep
// their own copy. Its one entry point writes the bounds text into `out`.
#include <velk/Bounds.hpp>

#include <cstddef>
#include <cstring>
#include <sstream>
#include <string>

extern "C" __attribute__((visibility("default"))) std::size_t
consumer_plugin_bounds(char* out, std::size_t size) {
  std::ostringstream text;
  text << velk::Bounds(velk::BOX2D(1, 2, 3, 4));
  const std::string s = text.str();
  if (size == 0)
    return s.size();
  const std::size_t n = s.size() < size - 1 ? s.size() : size - 1;
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
  return s.size();
}
