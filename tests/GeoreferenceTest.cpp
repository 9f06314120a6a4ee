// SPDX-License-Identifier: Apache-2.0
#include <velk/Georeference.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#if defined(VELK_HAVE_GEOGRAPHICLIB)
#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/LocalCartesian.hpp>
#endif

namespace {

using velk::georeference::georeferenceWgs84;
using velk::georeference::georeferenceWgs84Batch;
using velk::georeference::RotationMatrix;
using velk::georeference::Xyz;

constexpr double kPi = 3.14159265358979323846;
constexpr RotationMatrix kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

::testing::AssertionResult sameBits(const Xyz& got, const Xyz& want) {
  if (bits(got.X) == bits(want.X) && bits(got.Y) == bits(want.Y) && bits(got.Z) == bits(want.Z))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << std::hexfloat << "(" << got.X << ", " << got.Y << ", " << got.Z << ") != (" << want.X
         << ", " << want.Y << ", " << want.Z << ")";
}

// The same bits where both are numbers; a NaN where the other is a NaN.
// Which NaN an operation on two NaNs returns is left open by IEEE 754: the
// processor picks one by the order of the operands, which the compiler may
// swap in a commutative operation, and a NaN that an invalid operation makes
// is negative on x86 and positive on aarch64. The single call and the formula
// written out here differ in the sign of some NaNs; the batch gives the
// single call's NaNs, and is held to its bits.
::testing::AssertionResult sameNumbers(const Xyz& got, const Xyz& want) {
  const auto same = [](double a, double b) {
    return std::isnan(a) ? std::isnan(b) : bits(a) == bits(b);
  };
  if (same(got.X, want.X) && same(got.Y, want.Y) && same(got.Z, want.Z))
    return ::testing::AssertionSuccess();
  return sameBits(got, want);
}

// Rotation by yaw about z, then pitch about y, then roll about x.
RotationMatrix rotation(double yaw, double pitch, double roll) {
  const double cy = std::cos(yaw), sy = std::sin(yaw);
  const double cp = std::cos(pitch), sp = std::sin(pitch);
  const double cr = std::cos(roll), sr = std::sin(roll);
  return {cy * cp,
          cy * sp * sr - sy * cr,
          cy * sp * cr + sy * sr,
          sy * cp,
          sy * sp * sr + cy * cr,
          sy * sp * cr - cy * sr,
          -sp,
          cp * sr,
          cp * cr};
}

// The closed formula written out step by step, one operation per line; this
// file is compiled without contraction like the library's.
Xyz literalGeoreference(double range, double scanAngle, const RotationMatrix& b,
                        const RotationMatrix& m, const Xyz& gps) {
  const double v0 = range * std::sin(scanAngle);
  const double v1 = 0.0;
  const double negRange = -range;
  const double v2 = negRange * std::cos(scanAngle);
  double p[3];
  p[0] = (b.m00 * v0 + b.m01 * v1) + b.m02 * v2;
  p[1] = (b.m10 * v0 + b.m11 * v1) + b.m12 * v2;
  p[2] = (b.m20 * v0 + b.m21 * v1) + b.m22 * v2;
  double q[3];
  q[0] = (m.m00 * p[0] + m.m01 * p[1]) + m.m02 * p[2];
  q[1] = (m.m10 * p[0] + m.m11 * p[1]) + m.m12 * p[2];
  q[2] = (m.m20 * p[0] + m.m21 * p[1]) + m.m22 * p[2];
  const double negE2 = -0.0066943799901413165;
  const double s = std::sin(gps.Y);
  const double c = std::cos(gps.Y);
  const double t = negE2 * s;
  const double w = std::sqrt(t * s + 1.0);
  const double n = 6378137.0 / w;
  const double ww = w * w;
  const double mer = 6335439.3272928195 / (ww * w);
  const double nc = n * c;
  return {q[0] / nc + gps.X, q[1] / mer + gps.Y, q[2] + gps.Z};
}

TEST(GeoreferenceTest, ZeroRangeReturnsTheOrigin) {
  const Xyz gps{0.3, -0.7, 123.5};
  for (const auto& m :
       {kIdentity, rotation(0.4, -1.1, 2.9), RotationMatrix{5, -3, 2, 7, 1e9, -4, 0.5, 8, -2}}) {
    const Xyz got = georeferenceWgs84(0.0, 0.8, m, rotation(1.0, 0.2, -0.3), gps);
    EXPECT_EQ(got.X, gps.X);
    EXPECT_EQ(got.Y, gps.Y);
    EXPECT_EQ(got.Z, gps.Z);
  }
}

TEST(GeoreferenceTest, StraightDownKeepsLongitudeAndLatitude) {
  const Xyz gps{-2.1, 0.9, 350.25};
  const Xyz got = georeferenceWgs84(42.5, 0.0, kIdentity, kIdentity, gps);
  EXPECT_EQ(got.X, gps.X);
  EXPECT_EQ(got.Y, gps.Y);
  EXPECT_EQ(got.Z, 350.25 - 42.5);
}

TEST(GeoreferenceTest, AtTheEquatorTheRadiiAreTheAxes) {
  // A quarter turn points the beam east: the prime-vertical radius is a.
  const Xyz gps{0.25, 0.0, 10.0};
  const Xyz east = georeferenceWgs84(100.0, kPi / 2, kIdentity, kIdentity, gps);
  EXPECT_EQ(east.X, 0.25 + 100.0 / 6378137.0);
  EXPECT_EQ(east.Y, 0.0);
  EXPECT_NEAR(east.Z, 10.0, 1e-12);

  // A boresight that turns the downward beam north: the meridian radius is
  // a (1 - e^2) itself.
  const RotationMatrix downToNorth{1, 0, 0, 0, 0, -1, 0, 1, 0};
  const Xyz north = georeferenceWgs84(100.0, 0.0, downToNorth, kIdentity, gps);
  EXPECT_EQ(north.X, 0.25);
  EXPECT_EQ(north.Y, 100.0 / 6335439.3272928195);
  EXPECT_EQ(north.Z, 10.0);
}

TEST(GeoreferenceTest, LongitudeStepGrowsWithoutBoundTowardsThePole) {
  double previous = 0.0;
  for (double latitude : {1.0, 1.5, 1.57, 1.5707, kPi / 2}) {
    SCOPED_TRACE(latitude);
    const Xyz got = georeferenceWgs84(10.0, kPi / 2, kIdentity, kIdentity, {0.0, latitude, 0.0});
    EXPECT_GT(got.X, previous);
    previous = got.X;
  }
  EXPECT_GT(previous, 1e9); // cos(pi/2) is 6e-17, not 0: large but finite
}

double RotationMatrix::*const kElements[] = {
    &RotationMatrix::m00, &RotationMatrix::m01, &RotationMatrix::m02,
    &RotationMatrix::m10, &RotationMatrix::m11, &RotationMatrix::m12,
    &RotationMatrix::m20, &RotationMatrix::m21, &RotationMatrix::m22};

// The middle column of the boresight meets only the beam's zero component,
// and still poisons the result.
TEST(GeoreferenceTest, NonFiniteMatrixElementMakesTheResultNonFinite) {
  const double poisons[] = {std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
  for (double poison : poisons) {
    for (int which = 0; which < 2; ++which) {
      for (int element = 0; element < 9; ++element) {
        SCOPED_TRACE(::testing::Message()
                     << (which ? "imu" : "boresight") << " element " << element << " = " << poison);
        RotationMatrix boresight = rotation(0.1, 0.2, 0.3);
        RotationMatrix imu = rotation(-0.4, 0.5, -0.6);
        RotationMatrix& target = which ? imu : boresight;
        target.*kElements[element] = poison;
        const Xyz got = georeferenceWgs84(25.0, 0.3, boresight, imu, {0.1, 0.6, 50.0});
        EXPECT_FALSE(std::isfinite(got.X) && std::isfinite(got.Y) && std::isfinite(got.Z));
      }
    }
  }
}

TEST(GeoreferenceTest, MatchesTheLiteralFormulaBitForBit) {
  std::mt19937_64 gen(2024);
  std::uniform_real_distribution<double> angle(-kPi, kPi);
  std::uniform_real_distribution<double> latitude(-1.55, 1.55);
  std::uniform_real_distribution<double> range(0.0, 5000.0);
  std::uniform_real_distribution<double> height(-500.0, 9000.0);
  for (int i = 0; i < 20000; ++i) {
    const RotationMatrix b = rotation(angle(gen) / 50, angle(gen) / 50, angle(gen) / 50);
    const RotationMatrix m = rotation(angle(gen), angle(gen) / 4, angle(gen) / 4);
    const Xyz gps{angle(gen), latitude(gen), height(gen)};
    const double r = range(gen);
    const double scan = angle(gen) / 2;
    SCOPED_TRACE(i);
    ASSERT_TRUE(
        sameBits(georeferenceWgs84(r, scan, b, m, gps), literalGeoreference(r, scan, b, m, gps)));
  }
}

// A scan line's measurements: ordinary ones, with the values that take the
// maths library off its fast paths or poison the result mixed in.
struct ScanLine {
  std::vector<double> ranges, scanAngles;
};

ScanLine scanLine(std::size_t n, std::mt19937_64& gen) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kMax = std::numeric_limits<double>::max();
  const double odd[] = {0.0,    -0.0, kNaN,   -kNaN, kInf,    -kInf, 1e300,
                        -1e300, 1e22, 5e-324, kMax,  kPi / 2, -kPi,  3e9};
  std::uniform_real_distribution<double> range(0.0, 5000.0), angle(-kPi / 2, kPi / 2);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(odd) - 1);
  ScanLine line;
  for (std::size_t i = 0; i < n; ++i) {
    // One measurement in eight has an odd range, another an odd angle.
    const std::uint64_t draw = gen() % 8;
    line.ranges.push_back(draw == 0 ? odd[pick(gen)] : range(gen));
    line.scanAngles.push_back(draw == 1 ? odd[pick(gen)] : angle(gen));
  }
  return line;
}

// Every result of the batch against the single call and the literal formula.
void expectSameAsSingleCalls(const ScanLine& line, const RotationMatrix& b, const RotationMatrix& m,
                             const Xyz& gps) {
  const std::size_t n = line.ranges.size();
  std::vector<Xyz> out(n, Xyz{-1, -1, -1});
  georeferenceWgs84Batch(line.ranges.data(), line.scanAngles.data(), n, b, m, gps, out.data());
  for (std::size_t i = 0; i < n; ++i) {
    const double r = line.ranges[i], a = line.scanAngles[i];
    SCOPED_TRACE(::testing::Message()
                 << std::hexfloat << "point " << i << ": range " << r << ", scan angle " << a);
    ASSERT_TRUE(sameBits(out[i], georeferenceWgs84(r, a, b, m, gps)));
    ASSERT_TRUE(sameNumbers(out[i], literalGeoreference(r, a, b, m, gps)));
  }
}

// Latitudes from pole to pole: both poles as a double holds them (cos is
// 6e-17, not 0), past them, the equator with both signs, and those of the
// benchmark.
TEST(GeoreferenceBatchTest, EveryPointHasTheBitsOfTheSingleCall) {
  constexpr double kDeg = kPi / 180;
  std::vector<double> latitudes = {
      0.0,       -0.0,         kPi / 2, -kPi / 2, 89.5 * kDeg, -89.5 * kDeg,
      45 * kDeg, -33.9 * kDeg, 1e-300,  1.6,      -1.6,        std::nextafter(kPi / 2, 0.0)};
  for (int d = -90; d <= 90; d += 15)
    latitudes.push_back(d * kDeg);
  std::mt19937_64 gen(30);
  // Three whole blocks of the batch and a part of one.
  const ScanLine line = scanLine(3 * 64 + 17, gen);
  const RotationMatrix boresight = rotation(0.01, -0.02, 0.005);
  const RotationMatrix imu = rotation(2.3, 0.1, -0.05);
  for (double latitude : latitudes) {
    SCOPED_TRACE(::testing::Message() << "latitude " << latitude);
    expectSameAsSingleCalls(line, boresight, imu, {-1.2, latitude, 812.5});
    expectSameAsSingleCalls(line, kIdentity, kIdentity, {3.0, latitude, -30.0});
  }
}

TEST(GeoreferenceBatchTest, NonFinitePoseGivesTheBitsOfTheSingleCall) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  std::mt19937_64 gen(31);
  const ScanLine line = scanLine(70, gen);
  const RotationMatrix imu = rotation(-0.7, 0.02, 0.03);
  for (const Xyz& gps : {Xyz{kNaN, 0.5, 10}, Xyz{0.5, kNaN, 10}, Xyz{0.5, 0.5, kInf},
                         Xyz{0.5, kInf, 10}, Xyz{1e300, -1e300, 1e300}}) {
    SCOPED_TRACE(::testing::Message() << "origin " << gps.X << ", " << gps.Y << ", " << gps.Z);
    expectSameAsSingleCalls(line, rotation(0.1, 0.2, 0.3), imu, gps);
  }
  for (double poison : {kNaN, kInf, -kInf, 1e300}) {
    for (int element = 0; element < 9; ++element) {
      SCOPED_TRACE(::testing::Message() << "element " << element << " = " << poison);
      RotationMatrix boresight = rotation(0.1, 0.2, 0.3);
      boresight.*kElements[element] = poison;
      expectSameAsSingleCalls(line, boresight, imu, {0.1, 0.6, 50.0});
      RotationMatrix poisonedImu = imu;
      poisonedImu.*kElements[element] = poison;
      expectSameAsSingleCalls(line, boresight, poisonedImu, {0.1, 0.6, 50.0});
    }
  }
}

// Around the block size: exactly n results are written, nothing past them.
TEST(GeoreferenceBatchTest, WritesExactlyNResults) {
  std::mt19937_64 gen(32);
  const ScanLine line = scanLine(200, gen);
  const RotationMatrix b = rotation(0.2, 0.1, 0.0);
  const Xyz gps{0.4, -0.3, 5.0};
  const Xyz sentinel{1234.5, -6789.0, 42.0};
  for (std::size_t n : {0, 1, 2, 63, 64, 65, 127, 128, 129, 192, 199}) {
    SCOPED_TRACE(::testing::Message() << "n = " << n);
    std::vector<Xyz> out(n + 8, sentinel);
    georeferenceWgs84Batch(line.ranges.data(), line.scanAngles.data(), n, b, kIdentity, gps,
                           out.data());
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_TRUE(sameBits(
          out[i], georeferenceWgs84(line.ranges[i], line.scanAngles[i], b, kIdentity, gps)))
          << "point " << i;
    for (std::size_t i = n; i < out.size(); ++i)
      ASSERT_TRUE(sameBits(out[i], sentinel)) << "written past the end at " << i;
  }
  // Nothing is read or written: the pointers may be null.
  georeferenceWgs84Batch(nullptr, nullptr, 0, b, kIdentity, gps, nullptr);
}

// The pose is taken before the first result is stored, so it may live in the
// output array, as when each scan line starts from the previous line's point.
TEST(GeoreferenceBatchTest, PoseMayLieInTheOutputArray) {
  std::mt19937_64 gen(33);
  const ScanLine line = scanLine(150, gen);
  const RotationMatrix b = rotation(0.2, 0.1, 0.0);
  const RotationMatrix m = rotation(1.0, -0.1, 0.05);
  const Xyz gps{0.4, 0.7, 250.0};
  for (std::size_t at : {0, 70, 149}) {
    SCOPED_TRACE(::testing::Message() << "origin in out[" << at << "]");
    std::vector<Xyz> out(line.ranges.size());
    out[at] = gps;
    georeferenceWgs84Batch(line.ranges.data(), line.scanAngles.data(), out.size(), b, m, out[at],
                           out.data());
    for (std::size_t i = 0; i < out.size(); ++i)
      ASSERT_TRUE(
          sameBits(out[i], georeferenceWgs84(line.ranges[i], line.scanAngles[i], b, m, gps)))
          << "point " << i;
  }
}

#if defined(VELK_HAVE_GEOGRAPHICLIB)

// The single-step conversion against the exact one, as the distance in
// metres between the two points. For a displacement of length d at height h
// and latitude phi from an origin at height h0, with R = 6335439.33 m the
// smallest radius of curvature on WGS84 (the meridian radius at the equator):
//   - the radii are taken on the surface, not at h0 + up: relative scale
//     error (|h0| + d) / R on a horizontal offset of at most d;
//   - the tangent plane leaves the ellipsoid: the height misses d^2 / (2R);
//   - the east offset is converted at the origin's parallel, which converges
//     towards the pole: at most d^2 tan(phi) / R of latitude and longitude.
// Their sum, (d (|h0| + d) + d^2 (tan(phi) + 1/2)) / R, is the bound; the
// neglected terms are smaller by a further factor of d / R or e^2.
TEST(GeoreferenceTest, AgreesWithTheExactLocalTangentPlaneConversion) {
  const auto& earth = GeographicLib::Geocentric::WGS84();
  constexpr double kDeg = kPi / 180;
  constexpr double kMaxRange = 300.0;
  constexpr double kMaxLatitude = 70.0;
  constexpr double kMaxHeight = 1000.0;
  constexpr double kSmallestRadius = 6335439.3272928195;
  const double bound = (kMaxRange * (kMaxHeight + kMaxRange) +
                        kMaxRange * kMaxRange * (std::tan(kMaxLatitude * kDeg) + 0.5)) /
                       kSmallestRadius;

  std::mt19937_64 gen(77);
  std::uniform_real_distribution<double> angle(-kPi, kPi);
  std::uniform_real_distribution<double> latitude(-kMaxLatitude, kMaxLatitude);
  std::uniform_real_distribution<double> range(0.0, kMaxRange);
  std::uniform_real_distribution<double> height(-100.0, kMaxHeight);
  double worst = 0.0;
  for (int i = 0; i < 20000; ++i) {
    const RotationMatrix b = rotation(angle(gen) / 50, angle(gen) / 50, angle(gen) / 50);
    const RotationMatrix m = rotation(angle(gen), angle(gen), angle(gen));
    const double lat = i == 0 ? kMaxLatitude : latitude(gen);
    const double lon = angle(gen) / kDeg;
    const Xyz gps{lon * kDeg, lat * kDeg, height(gen)};
    const double r = i == 0 ? kMaxRange : range(gen);
    const double scan = angle(gen);
    const Xyz got = georeferenceWgs84(r, scan, b, m, gps);

    // The same east-north-up displacement, converted exactly.
    const double s = std::sin(scan), c = std::cos(scan);
    const double v[3] = {r * s, 0.0, -r * c};
    const double p[3] = {b.m00 * v[0] + b.m02 * v[2], b.m10 * v[0] + b.m12 * v[2],
                         b.m20 * v[0] + b.m22 * v[2]};
    const double q[3] = {m.m00 * p[0] + m.m01 * p[1] + m.m02 * p[2],
                         m.m10 * p[0] + m.m11 * p[1] + m.m12 * p[2],
                         m.m20 * p[0] + m.m21 * p[1] + m.m22 * p[2]};
    GeographicLib::LocalCartesian local(lat, lon, gps.Z, earth);
    double gotX, gotY, gotZ;
    local.Forward(got.Y / kDeg, got.X / kDeg, got.Z, gotX, gotY, gotZ);
    const double error = std::hypot(gotX - q[0], gotY - q[1], gotZ - q[2]);
    worst = std::max(worst, error);
    ASSERT_LE(error, bound) << "case " << i << ": latitude " << lat << ", range " << r;
  }
  RecordProperty("worst_error_m", std::to_string(worst));
  std::printf("worst error %.4f m, bound %.4f m\n", worst, bound);
}

#else

TEST(GeoreferenceTest, AgreesWithTheExactLocalTangentPlaneConversion) {
  GTEST_SKIP() << "GeographicLib was not found at configure time (libgeographiclib-dev)";
}

#endif

} // namespace
