// SPDX-License-Identifier: Apache-2.0
// [example]
// Boxes and bounds: grow a box from points, test and clip it, and read and
// write the text form.
#include <velk/Bounds.hpp>

#include <iostream>
#include <sstream>

int main() {
  std::cout << std::boolalpha;
  velk::BOX2D box; // empty until it takes in a point
  std::cout << "empty: " << box << '\n';
  box.grow(1, 2).grow(3, -1);
  std::cout << "grown: " << box << '\n';
  std::cout << "contains (2, 0): " << box.contains(2, 0) << '\n';

  velk::BOX2D window(2, 10, 0, 10);
  std::cout << "overlaps " << window << ": " << box.overlaps(window) << '\n';
  std::cout << "clipped: " << box.clip(window) << '\n';

  // Bounds holds either dimension; parse tries three ranges, then two.
  velk::Bounds bounds;
  unsigned long pos = 0;
  bounds.parse("([0,1],[0,1],[5,9])", pos);
  std::cout << "parsed: " << bounds << (bounds.is3d() ? " (3-D)" : " (2-D)") << '\n';

  std::istringstream line("([0, 10], [0, 5]) trailing text");
  line >> bounds; // Bounds ignores what follows the box on the line
  std::cout << "read: " << bounds << (bounds.is2d() ? " (2-D)" : " (3-D)") << '\n';

  try {
    std::istringstream bad("[0, 1], [2, 3]");
    bad >> bounds;
  } catch (const velk::Bounds::error& e) {
    std::cout << "error: " << e.what() << '\n';
  }
}
// [example]
