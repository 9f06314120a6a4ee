// SPDX-License-Identifier: Apache-2.0
/// \file
/// WGS84 georeferencing of scanner range measurements, one at a time or a
/// scan line's worth at once.
#pragma once

#include <velk/Common.hpp>

#include <cstddef>

namespace velk {
/// Georeferencing: a scanner's range measurement to a WGS84 position.
namespace georeference {

/// A 3 by 3 rotation, stored row by row: element `mRC` is row R, column C,
/// and a vector is turned by multiplying it from the right (column vector).
/// An aggregate: `RotationMatrix identity{1, 0, 0, 0, 1, 0, 0, 0, 1};`.
struct RotationMatrix {
  /// Row 0, column 0.
  double m00, m01, m02;
  /// Row 1, column 0.
  double m10, m11, m12;
  /// Row 2, column 0.
  double m20, m21, m22;
};
// Doxygen gives a comment only to the first name of a declaration; these are
// the others'.
/// \var RotationMatrix::m01
/// Row 0, column 1.
/// \var RotationMatrix::m02
/// Row 0, column 2.
/// \var RotationMatrix::m11
/// Row 1, column 1.
/// \var RotationMatrix::m12
/// Row 1, column 2.
/// \var RotationMatrix::m21
/// Row 2, column 1.
/// \var RotationMatrix::m22
/// Row 2, column 2.

/// Three doubles. As a geodetic position: longitude `X` and latitude `Y` in
/// radians, height `Z` above the WGS84 ellipsoid in metres.
struct Xyz {
  /// The first coordinate: longitude, in radians, of a geodetic position.
  double X, Y, Z;
};
/// \var Xyz::Y
/// The second coordinate: latitude, in radians, of a geodetic position.
/// \var Xyz::Z
/// The third coordinate: height above the ellipsoid, in metres, of a geodetic
/// position.

/// The WGS84 position of the point a scanner measured at `range` metres along
/// a beam `scanAngle` radians from its downward axis (-z) towards +x. The beam
/// is carried by `boresightMatrix` (scanner to platform frame) and then by
/// `imuMatrix` (platform to local east-north-up frame) and added to `gpsPoint`
/// (longitude, latitude in radians, height in metres): east and north through
/// the ellipsoid's surface radii of curvature at the origin's latitude, in one
/// step; up straight onto the height, with no correction for curvature.
///
///     range 0                                    => gpsPoint
///     identity matrices, scanAngle 0              => gpsPoint with Z - range
///     identity, scanAngle pi/2, latitude 0        => X + range / 6378137.0
///
/// The operations run in a fixed order and none is fused, so the result is
/// the same to the last bit wherever the same `sin`, `cos` and `sqrt` run on
/// IEEE doubles; the functions are the maths library's, and two libraries
/// may round them differently. Nothing is checked: near the poles the
/// longitude increment grows without bound, and a non-finite element anywhere
/// in either matrix makes the result non-finite.
VELK_EXPORT Xyz georeferenceWgs84(double range, double scanAngle,
                                  const RotationMatrix& boresightMatrix,
                                  const RotationMatrix& imuMatrix, const Xyz& gpsPoint);

/// Georeferences `n` measurements that share one platform pose: writes to
/// `out[i]` what `georeferenceWgs84(ranges[i], scanAngles[i], boresightMatrix,
/// imuMatrix, gpsPoint)` returns, for every `i` below `n`, the same to the
/// last bit. The terms that depend on `gpsPoint` alone (the sine and cosine of
/// its latitude, the square root and both radii of curvature) are computed
/// once for all points, and no other operation is reordered or combined: the
/// two matrices, in particular, are not multiplied together first, which
/// would round differently.
///
///     n == 0                     => nothing is written and no array is
///                                   read; the three pointers may be null
///     NaN or infinite input      => the single call's results, NaNs with
///                                   their sign included
///
/// `ranges` and `scanAngles` each point to `n` doubles and `out` to room for
/// `n` results. `out` must not overlap `ranges` or `scanAngles` (which may be
/// one array); the matrices and `gpsPoint` are read before anything is
/// written, so they may lie in `out`. Nothing is checked and nothing throws.
/// Its own name, not an overload, so that `&georeferenceWgs84` still names
/// one function.
VELK_EXPORT void georeferenceWgs84Batch(const double* ranges, const double* scanAngles,
                                        std::size_t n, const RotationMatrix& boresightMatrix,
                                        const RotationMatrix& imuMatrix, const Xyz& gpsPoint,
                                        Xyz* out);

} // namespace georeference
} // namespace velk
