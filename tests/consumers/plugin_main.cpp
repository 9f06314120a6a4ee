// SPDX-License-Identifier: Apache-2.0
// Calls the consumer's shared library (plugin.cpp) and prints what it wrote.
#include <cstddef>
#include <cstdio>

extern "C" std::size_t consumer_plugin_bounds(char* out, std::size_t size);

int main() {
  char text[64];
  consumer_plugin_bounds(text, sizeof text);
  std::printf("bounds %s\n", text);
  return 0;
}
