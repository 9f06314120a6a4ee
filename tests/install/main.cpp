// SPDX-License-Identifier: Apache-2.0
// Reads bounds from standard input, prints them back, and shows that every
// exception class of the library is caught by its own type.
#include <velk/Bounds.hpp>
#include <velk/Common.hpp>

#include <iostream>

int main() {
  velk::Bounds bounds;
  std::cin >> bounds;
  std::cout << bounds << '\n';

  int caught = 0;
  unsigned long pos = 0;
  try {
    velk::BOX2D().parse("", pos);
  } catch (const velk::BOX2D::error&) {
    ++caught;
  }
  try {
    velk::BOX3D().parse("", pos);
  } catch (const velk::BOX3D::error&) {
    ++caught;
  }
  try {
    velk::Bounds().parse("", pos);
  } catch (const velk::Bounds::error&) {
    ++caught;
  }
  try {
    throw velk::velk_error("x");
  } catch (const velk::velk_error&) {
    ++caught;
  }
  std::cout << "caught " << caught << " of 4\n";
  return caught == 4 ? 0 : 1;
}
