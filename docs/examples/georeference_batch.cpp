// SPDX-License-Identifier: Apache-2.0
// [example]
// Bulk georeferencing: every return of one scan line shares the platform's
// pose (its position, attitude and the scanner's mounting), so one call
// converts them all.
#include <velk/Georeference.hpp>

#include <cmath>
#include <cstdio>
#include <vector>

int main() {
  using namespace velk::georeference;
  const double pi = std::acos(-1.0);
  const double degree = pi / 180;

  const RotationMatrix identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const RotationMatrix heading30{std::cos(30 * degree),
                                 -std::sin(30 * degree),
                                 0,
                                 std::sin(30 * degree),
                                 std::cos(30 * degree),
                                 0,
                                 0,
                                 0,
                                 1};
  const Xyz platform{8.5 * degree, 47.3 * degree, 600.0};

  // A sweep from 20 degrees left to 20 degrees right, 120 m to 130 m away.
  std::vector<double> ranges, scanAngles;
  for (int i = 0; i <= 4; ++i) {
    ranges.push_back(120.0 + 2.5 * i);
    scanAngles.push_back((-20 + 10 * i) * degree);
  }
  std::vector<Xyz> points(ranges.size());
  georeferenceWgs84Batch(ranges.data(), scanAngles.data(), ranges.size(), identity, heading30,
                         platform, points.data());

  for (std::size_t i = 0; i < points.size(); ++i) {
    const Xyz& p = points[i];
    // The same bits as the call for that point alone.
    const Xyz one = georeferenceWgs84(ranges[i], scanAngles[i], identity, heading30, platform);
    std::printf("%+3.0f deg: lon %.7f, lat %.7f, height %.3f%s\n", scanAngles[i] / degree,
                p.X / degree, p.Y / degree, p.Z,
                p.X == one.X && p.Y == one.Y && p.Z == one.Z ? "" : " (differs!)");
  }
}
// [example]
