// SPDX-License-Identifier: Apache-2.0
// Georeferences a CSV of scanner measurements taken from a level platform
// whose scanner looks straight down: each input line
// "range,scanAngle,lon,lat,height" (angles in degrees) becomes
// "lon,lat,height" of the measured point.
//
//   $ printf '120,15,8.5,47.3,600\n' | georeference_csv
//   8.5004106651,47.3000000000,484.089
#include <velk/Georeference.hpp>

#include <cstdio>
#include <iostream>
#include <string>

int main() {
  constexpr double kDegree = 3.14159265358979323846 / 180.0;
  const velk::georeference::RotationMatrix identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::string line;
  int status = 0;
  for (unsigned long n = 1; std::getline(std::cin, line); ++n) {
    double range, angle, lon, lat, height;
    if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf", &range, &angle, &lon, &lat, &height) !=
        5) {
      std::cerr << "georeference_csv: line " << n << ": expected five numbers\n";
      status = 1;
      continue;
    }
    const velk::georeference::Xyz point = velk::georeference::georeferenceWgs84(
        range, angle * kDegree, identity, identity, {lon * kDegree, lat * kDegree, height});
    std::printf("%.10f,%.10f,%.3f\n", point.X / kDegree, point.Y / kDegree, point.Z);
  }
  return status;
}
