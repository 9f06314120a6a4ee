// SPDX-License-Identifier: Apache-2.0
// [example]
// Georeferencing: a scanner's range and scan angle, its mounting (boresight)
// and the platform's attitude (IMU) and position, to a WGS84 position.
#include <velk/Georeference.hpp>

#include <cmath>
#include <cstdio>

int main() {
  using namespace velk::georeference;
  const double pi = std::acos(-1.0);
  const double degree = pi / 180;

  const RotationMatrix identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Longitude and latitude in radians, height in metres.
  const Xyz platform{8.5 * degree, 47.3 * degree, 600.0};

  // Straight down: the point lies 120 m below the platform.
  Xyz p = georeferenceWgs84(120.0, 0.0, identity, identity, platform);
  std::printf("nadir:  lon %.7f, lat %.7f, height %.3f\n", p.X / degree, p.Y / degree, p.Z);

  // 15 degrees towards +x (east): the point moves east and less far down.
  p = georeferenceWgs84(120.0, 15 * degree, identity, identity, platform);
  std::printf("15 deg: lon %.7f, lat %.7f, height %.3f\n", p.X / degree, p.Y / degree, p.Z);

  // The platform turned by 90 degrees about the vertical: x now points north.
  const RotationMatrix heading90{0, -1, 0, 1, 0, 0, 0, 0, 1};
  p = georeferenceWgs84(120.0, 15 * degree, identity, heading90, platform);
  std::printf("turned: lon %.7f, lat %.7f, height %.3f\n", p.X / degree, p.Y / degree, p.Z);
}
// [example]
