// SPDX-License-Identifier: Apache-2.0
// [example]
// Growing boxes over arrays of points: one call takes in a whole buffer of
// interleaved coordinates and leaves the box exactly as growing it point by
// point would.
#include <velk/Bounds.hpp>

#include <cmath>
#include <cstddef>
#include <iostream>
#include <sstream>
#include <vector>

int main() {
  std::cout << std::boolalpha;
  // x, y and z of four points, as a reader of point records fills its buffer.
  const std::vector<double> xyz = {
      10.5, 20.0, 1.0,  //
      12.0, 18.5, 4.5,  //
      11.0, NAN,  2.0,  // a missing y: a box leaves it out
      9.5,  21.0, -0.5, //
  };
  const std::size_t points = xyz.size() / 3;

  velk::BOX3D box;
  box.growXYZ(xyz.data(), points);
  std::cout << "box: " << box << '\n';

  // Chunk by chunk, the box grows on from where it was.
  velk::BOX3D chunked;
  chunked.growXYZ(xyz.data(), 1).growXYZ(xyz.data() + 3, points - 1);
  std::cout << "chunked equals whole: " << (chunked == box) << '\n';

  // The same as the per-point calls, bit for bit.
  velk::BOX3D perPoint;
  for (std::size_t i = 0; i < points; ++i)
    perPoint.grow(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
  std::cout << "per point equals bulk: " << (perPoint == box) << '\n';

  // "x y" lines parsed into one buffer, then a Bounds over all of them: its
  // first points make it 2-D, and 3-D points would then be ignored.
  std::istringstream lines("0 0\n-2.5 4\n3 1\n");
  std::vector<double> xy;
  for (double v; lines >> v;)
    xy.push_back(v);
  velk::Bounds bounds;
  bounds.growXY(xy.data(), xy.size() / 2);
  bounds.growXYZ(xyz.data(), points);
  std::cout << "bounds: " << bounds << (bounds.is2d() ? " (2-D)" : " (3-D)") << '\n';
}
// [example]
