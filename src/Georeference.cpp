// SPDX-License-Identifier: Apache-2.0
#include <velk/Georeference.hpp>

#include <cmath>

// This file is compiled with -ffp-contract=off: a fused multiply-add would
// round differently from the separate multiply and add written here, and the
// result would then depend on the machine and the compiler. It is also
// compiled with -fno-math-errno, which changes no result: sqrt is correctly
// rounded, and only its errno side effect (for a negative argument) is gone.

namespace velk {
namespace georeference {

namespace {

constexpr double kSemiMajorAxis = 6378137.0;
// The first eccentricity squared, held negated as the formula uses it.
constexpr double kNegEccentricitySquared = -0.0066943799901413165;
// a (1 - e^2), the numerator of the meridian radius, held as its own value so
// that it is not recomputed with a rounding of its own.
constexpr double kMeridianNumerator = 6335439.3272928195;

// Each component is (r0 v0 + r1 v1) + r2 v2, in that order of additions.
Xyz multiply(const RotationMatrix& m, const Xyz& v) {
  return {(m.m00 * v.X + m.m01 * v.Y) + m.m02 * v.Z, (m.m10 * v.X + m.m11 * v.Y) + m.m12 * v.Z,
          (m.m20 * v.X + m.m21 * v.Y) + m.m22 * v.Z};
}

} // namespace

Xyz georeferenceWgs84(double range, double scanAngle, const RotationMatrix& boresightMatrix,
                      const RotationMatrix& imuMatrix, const Xyz& gpsPoint) {
  // The zero middle component takes part in the product, so a non-finite
  // middle column still poisons the result.
  const Xyz beam{range * std::sin(scanAngle), 0.0, -range * std::cos(scanAngle)};
  const Xyz local = multiply(imuMatrix, multiply(boresightMatrix, beam));

  const double sinLat = std::sin(gpsPoint.Y);
  const double cosLat = std::cos(gpsPoint.Y);
  const double w = std::sqrt((kNegEccentricitySquared * sinLat) * sinLat + 1.0);
  const double primeVertical = kSemiMajorAxis / w;
  const double meridian = kMeridianNumerator / ((w * w) * w);

  return {local.X / (primeVertical * cosLat) + gpsPoint.X, local.Y / meridian + gpsPoint.Y,
          local.Z + gpsPoint.Z};
}

} // namespace georeference
} // namespace velk
