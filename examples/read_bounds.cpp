// SPDX-License-Identifier: Apache-2.0
// Reads an area of interest from standard input ("stdin" in any letter case
// names it) and prints it back:
//
//   $ echo '([0,10],[0,5])' | read_bounds
//   ([0, 10], [0, 5])
#include <velk/Bounds.hpp>
#include <velk/FileUtils.hpp>

#include <iostream>

int main() {
  std::istream* in = velk::FileUtils::openFile("stdin"); // &std::cin
  velk::Bounds bounds;
  try {
    *in >> bounds; // tries three ranges, then two
  } catch (const velk::Bounds::error& e) {
    std::cerr << "read_bounds: " << e.what() << '\n';
    return 1;
  }
  std::cout << bounds << (bounds.is3d() ? "  (3-D)\n" : "  (2-D)\n");
  velk::FileUtils::closeFile(in); // leaves std::cin open
}
