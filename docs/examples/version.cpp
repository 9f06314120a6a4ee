// SPDX-License-Identifier: Apache-2.0
// [example]
// The version: the headers' (fixed when the program was compiled) and the
// loaded library's (asked at run time); they differ when a program runs
// against another library than it was built with.
#include <velk/Version.hpp>

#include <cstring>
#include <iostream>

int main() {
  std::cout << "headers " << VELK_VERSION_STRING << " (major " << VELK_VERSION_MAJOR << ", minor "
            << VELK_VERSION_MINOR << ", patch " << VELK_VERSION_PATCH << ")\n";
  std::cout << "library " << velk::version() << '\n';
  const bool same = std::strcmp(velk::version(), VELK_VERSION_STRING) == 0;
  std::cout << (same ? "the same version\n" : "another version\n");
}
// [example]
