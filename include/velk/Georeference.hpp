// SPDX-License-Identifier: Apache-2.0
// WGS84 georeferencing of a single scanner range measurement.
#pragma once

#include <velk/Common.hpp>

namespace velk {
namespace georeference {

// A 3 by 3 rotation, stored row by row.
struct RotationMatrix {
  double m00, m01, m02;
  double m10, m11, m12;
  double m20, m21, m22;
};

// Three doubles. As a geodetic position: longitude `X` and latitude `Y` in
// radians, height `Z` above the WGS84 ellipsoid in metres.
struct Xyz {
  double X, Y, Z;
};

// The WGS84 position of the point a scanner measured at `range` metres along
// a beam `scanAngle` radians from its downward axis (-z) towards +x. The beam
// is carried by `boresightMatrix` (scanner to platform frame) and then by
// `imuMatrix` (platform to local east-north-up frame) and added to `gpsPoint`
// (longitude, latitude in radians, height in metres): east and north through
// the ellipsoid's surface radii of curvature at the origin's latitude, in one
// step; up straight onto the height, with no correction for curvature.
//
//   range 0                                    => gpsPoint
//   identity matrices, scanAngle 0              => gpsPoint with Z - range
//   identity, scanAngle pi/2, latitude 0        => X + range / 6378137.0
//
// The operations run in a fixed order and none is fused, so the result is
// the same to the last bit wherever the same `sin`, `cos` and `sqrt` run on
// IEEE doubles; the functions are the maths library's, and two libraries
// may round them differently. Nothing is checked: near the poles the
// longitude increment grows without bound, and a non-finite element anywhere
// in either matrix makes the result non-finite.
VELK_EXPORT Xyz georeferenceWgs84(double range, double scanAngle,
                                  const RotationMatrix& boresightMatrix,
                                  const RotationMatrix& imuMatrix, const Xyz& gpsPoint);

} // namespace georeference
} // namespace velk
