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

// The helpers below are inline because both entry points use them, and at -O2
// g++ would otherwise keep them as calls in the single one's every point.

// Two lanes of doubles, a vector of GCC's (and clang's): an operation on it
// rounds each lane as the scalar operation does, so two points computed side
// by side get the bits of each computed alone. Where the processor has no
// such registers, the compiler splits it into scalars.
using Pair = double __attribute__((vector_size(16)));

// Three components, each a double or a Pair of them.
template <typename T> struct Vec3 { T X, Y, Z; };

// Each component is (r0 v0 + r1 v1) + r2 v2, in that order of additions.
template <typename T> inline Vec3<T> multiply(const RotationMatrix& m, const Vec3<T>& v) {
  return {(m.m00 * v.X + m.m01 * v.Y) + m.m02 * v.Z, (m.m10 * v.X + m.m11 * v.Y) + m.m12 * v.Z,
          (m.m20 * v.X + m.m21 * v.Y) + m.m22 * v.Z};
}

// What converting a displacement at one origin needs of it: the origin and
// the two divisors that turn metres east and north into radians. They depend
// on the origin alone, so a batch at one origin computes them once.
struct Origin {
  Xyz gps;
  double eastDivisor; // N cos(latitude)
  double meridian;    // M
};

inline Origin originTerms(const Xyz& gps) {
  const double sinLat = std::sin(gps.Y);
  const double cosLat = std::cos(gps.Y);
  const double w = std::sqrt((kNegEccentricitySquared * sinLat) * sinLat + 1.0);
  const double primeVertical = kSemiMajorAxis / w;
  const double meridian = kMeridianNumerator / ((w * w) * w);
  return {gps, primeVertical * cosLat, meridian};
}

// The beam vector in the scanner's frame: the only terms of a measurement
// that call the maths library.
inline Xyz beamVector(double range, double scanAngle) {
  return {range * std::sin(scanAngle), 0.0, -range * std::cos(scanAngle)};
}

// A beam (east, 0, down) at a prepared origin. The single call is exactly
// beamVector, then this, so the batch, which runs the same two steps, two
// points at a time, cannot drift from it.
template <typename T>
inline Vec3<T> fromBeam(T east, T down, const RotationMatrix& boresightMatrix,
                        const RotationMatrix& imuMatrix, const Origin& origin) {
  // The zero middle component takes part in the product, so a non-finite
  // middle column still poisons the result.
  const Vec3<T> local = multiply(imuMatrix, multiply(boresightMatrix, Vec3<T>{east, T{}, down}));
  return {local.X / origin.eastDivisor + origin.gps.X, local.Y / origin.meridian + origin.gps.Y,
          local.Z + origin.gps.Z};
}

// Points per block of the batch: the beams of a block are made first, one
// call of sin and cos each, so that the arithmetic after them runs in a loop
// without calls, two points a step. Small enough for the stack.
constexpr std::size_t kBlock = 64;

// The single call, out of line: georeferenceWgs84 is this code, and the
// batch recomputes through it every point whose result holds a NaN. Of two
// NaN operands an operation returns one by their order, which the compiler
// may choose otherwise in the batch's vector code; a result that is no NaN
// had no NaN on its way, so order cannot change its bits, and a NaN result
// recomputed here gets the single call's very NaN.
[[gnu::noinline]] Xyz singlePoint(double range, double scanAngle,
                                  const RotationMatrix& boresightMatrix,
                                  const RotationMatrix& imuMatrix, const Xyz& gpsPoint) {
  const Xyz beam = beamVector(range, scanAngle);
  const Vec3<double> p =
      fromBeam(beam.X, beam.Z, boresightMatrix, imuMatrix, originTerms(gpsPoint));
  return {p.X, p.Y, p.Z};
}

inline bool holdsNaN(const Xyz& p) { return std::isnan(p.X) || std::isnan(p.Y) || std::isnan(p.Z); }

} // namespace

Xyz georeferenceWgs84(double range, double scanAngle, const RotationMatrix& boresightMatrix,
                      const RotationMatrix& imuMatrix, const Xyz& gpsPoint) {
  return singlePoint(range, scanAngle, boresightMatrix, imuMatrix, gpsPoint);
}

void georeferenceWgs84Batch(const double* ranges, const double* scanAngles, std::size_t n,
                            const RotationMatrix& boresightMatrix, const RotationMatrix& imuMatrix,
                            const Xyz& gpsPoint, Xyz* out) {
  // Copies, so that the stores to out neither clobber nor reload them.
  const RotationMatrix boresight = boresightMatrix;
  const RotationMatrix imu = imuMatrix;
  const Origin origin = originTerms(gpsPoint);
  // The beam's middle component is the constant 0, so only the other two are
  // kept between the loops.
  double east[kBlock], down[kBlock];
  const auto block = [&](std::size_t start, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const Xyz beam = beamVector(ranges[start + i], scanAngles[start + i]);
      east[i] = beam.X;
      down[i] = beam.Z;
    }
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
      const Vec3<Pair> p =
          fromBeam(Pair{east[i], east[i + 1]}, Pair{down[i], down[i + 1]}, boresight, imu, origin);
      out[start + i] = {p.X[0], p.Y[0], p.Z[0]};
      out[start + i + 1] = {p.X[1], p.Y[1], p.Z[1]};
    }
    if (i < count) {
      const Vec3<double> p = fromBeam(east[i], down[i], boresight, imu, origin);
      out[start + i] = {p.X, p.Y, p.Z};
    }
    for (i = 0; i < count; ++i)
      if (holdsNaN(out[start + i]))
        out[start + i] =
            singlePoint(ranges[start + i], scanAngles[start + i], boresight, imu, origin.gps);
  };
  std::size_t start = 0;
  for (; n - start >= kBlock; start += kBlock)
    block(start, kBlock);
  if (start < n)
    block(start, n - start);
}

} // namespace georeference
} // namespace velk
