// SPDX-License-Identifier: Apache-2.0
// The bits that random and georeferenceWgs84 give on the reference machine
// (x86-64, g++, SSE2 arithmetic), recorded there once as hex. Every platform
// must reproduce them: 32-bit x86 with its 80-bit x87 registers, processors
// that fuse a multiply and an add, big-endian ones, any compiler.
#include <velk/Georeference.hpp>
#include <velk/Utils.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using velk::georeference::georeferenceWgs84;
using velk::georeference::RotationMatrix;
using velk::georeference::Xyz;

std::uint64_t bitsOf(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::string hex(std::uint64_t bits) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(bits));
  return text;
}

struct SeededDraws {
  unsigned seed;
  double minimum, maximum;
  std::uint64_t draws[8];
};

// The first eight draws after random_seed(seed), on unit, offset, reversed,
// huge and tiny ranges.
const SeededDraws kDraws[] = {
    {1,
     0.0,
     1.0,
     {0x3feae2d159f5c5a3, 0x3fd93d91e3327b24, 0x3fe90f261a721e4c, 0x3fe98cd21cf319a4,
      0x3fed2c37147a586e, 0x3fc9495cff3292ba, 0x3fd5744a252ae894, 0x3fe895563b312aac}},
    {11,
     -3.5,
     12.25,
     {0x40262e0c743b5c19, 0x40132b631c1656c6, 0x3ff61095b6f4212c, 0x4011a3a6a8a5474d,
      0x4020be6196c47cc3, 0x400727322dca4e64, 0x400c81bb85cd0378, 0xbf956805962ad000}},
    {2024,
     1e300,
     -1e300,
     {0x7e1d839d145e3630, 0xfe02faa561bfff28, 0xfe0059f39fc94558, 0xfe3235123a3bac72,
      0x7e00ee698c68a6a0, 0xfe34835a0866cf9a, 0x7e2e19bd63e073f0, 0x7e32c5a9816d3339}},
    {77,
     0.1,
     0.7,
     {0x3fc2ac3d6ad88bae, 0x3fd173af24afb42b, 0x3fe2435f9daaed25, 0x3fde70753f30141e,
      0x3fe46e00cd48dc01, 0x3fd8d998218b4cca, 0x3fd0d978f6e1b2f2, 0x3fe0700e744dace9}},
    {5,
     -1e-300,
     3e-300,
     {0x0170f83cb634e9d0, 0x81a1726991914e57, 0x01bfd5b1d3284a92, 0x819d23cae351f44d,
      0x81918a55ec24b659, 0x819d34b9440f0efc, 0x0174f6209ec8f9f8, 0x01a10300ff8d8139}},
    {31337,
     -273.15,
     5778.0,
     {0xc05ea838f7b156d8, 0xc05518f1e65c384a, 0x40a80d957535fa2a, 0x40af2f7a575e99f5,
      0x40abdc2507e70db0, 0x40a34d7e5f8a9296, 0x40b172b8fef3c459, 0x40836ced29633c41}},
};

// The draws of the system's `rand` are the same wherever the C library is
// glibc; the mapping onto the range must round the same way too.
TEST(ReferenceBitsTest, SeededRandomDrawsMatchTheReferenceMachine) {
  for (const SeededDraws& row : kDraws) {
    velk::Utils::random_seed(row.seed);
    for (int i = 0; i < 8; ++i) {
      const double got = velk::Utils::random(row.minimum, row.maximum);
      EXPECT_EQ(hex(bitsOf(got)), hex(row.draws[i]))
          << "seed " << row.seed << ", [" << row.minimum << ", " << row.maximum << "], draw " << i
          << ": " << got;
    }
  }
}

// Roughly a boresight misalignment of one degree about each axis, the level
// platform, and a platform banked and pitched by tens of degrees. Not exact
// rotations: only the arithmetic is under test.
constexpr RotationMatrix kBoresight{0.9998, -0.0175, 0.0087,  0.0174, 0.9998,
                                    0.0122, -0.0089, -0.0120, 0.9999};
constexpr RotationMatrix kLevel{1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr RotationMatrix kBanked{0.8660, -0.4330, 0.25, 0.5, 0.75, -0.4330, 0, 0.5, 0.8660};

struct Measurement {
  double range, scanAngle;
  RotationMatrix boresight, imu;
  Xyz gps;
};

struct GeoreferencedPoint {
  Measurement in;
  std::uint64_t xyz[3];
  // sin and cos of the scan angle and of the latitude on the reference
  // machine: the result is promised only given the same functions.
  std::uint64_t trigonometry[4];
};

const GeoreferencedPoint kPoints[] = {
    {{1234.5678, 0.3, kBoresight, kLevel, {0.2, 0.8, 120.25}},
     {0x3fc99c35aabd9def, 0x3fe99996f3bb918f, 0xc090993a29619d60},
     {0x3fd2e9cd95baba33, 0x3fee921dd42f09ba, 0x3fe6f494c2bffecd, 0x3fe64b6bde719865}},
    {{87.125, -0.7, kBoresight, kBanked, {-1.9, -0.61, 2500.5}},
     {0xbffe667364f42b5e, 0xbfe3851f117a4caf, 0x40a314ac0d5cd362},
     {0xbfe49d6e694619b8, 0x3fe87996529f9d93, 0xbfe254ee23c25f74, 0x3fea3a8e7adc14f6}},
    {{4999.75, 1.2, kLevel, kBanked, {3.1, 1.4, -35.0}},
     {0x4008d38bcdfa4168, 0x3ff66864da3432ce, 0xc0990fb8f6228931},
     {0x3fedd343a21a55c4, 0x3fd730de943b79d4, 0x3fef88cddf44e102, 0x3fc5c17bbc13570b}},
    {{0.015, 0.05, kBoresight, kBanked, {0.0001, 0.00002, 8848.86}},
     {0x3f1a36da78118cb9, 0x3ef4f8fde60bd066, 0x40c1486c686d9222},
     {0x3fa996dea2ff643c, 0x3feff5c31b289258, 0x3ef4f8b588dd67b6, 0x3fefffffffe48320}},
    {{333.3, -1.5, kBanked, kBoresight, {-0.5, 0.95, 0.0}},
     {0xbfe000a43ce1630e, 0x3fee663157dc197e, 0xc02fdb3d6feb367a},
     {0xbfefeb7a9b2c6d8b, 0x3fb21bd54fc5f9a7, 0x3fea077ff3e4266f, 0x3fe29d25dabc46a2}},
    {{2718.28, 0.9, kBanked, kBanked, {1.0, -1.2, 431.0}},
     {0x3ff000278e9cca68, 0xbff331799844ef28, 0x404ef8437ed0a780},
     {0x3fe91103985da841, 0x3fe3e43a9692e21c, 0xbfedd343a21a55c4, 0x3fd730de943b79d4}},
};

TEST(ReferenceBitsTest, GeoreferencedPointsMatchTheReferenceMachine) {
  for (const GeoreferencedPoint& p : kPoints) {
    const Measurement& in = p.in;
    const double trigonometry[] = {std::sin(in.scanAngle), std::cos(in.scanAngle),
                                   std::sin(in.gps.Y), std::cos(in.gps.Y)};
    for (int i = 0; i < 4; ++i)
      if (bitsOf(trigonometry[i]) != p.trigonometry[i])
        GTEST_SKIP() << "this C library's sin or cos differs from the reference machine's at "
                     << in.scanAngle << " or " << in.gps.Y << ": the bits are not comparable";
  }
  for (const GeoreferencedPoint& p : kPoints) {
    const Measurement& in = p.in;
    const Xyz got = georeferenceWgs84(in.range, in.scanAngle, in.boresight, in.imu, in.gps);
    SCOPED_TRACE("range " + std::to_string(in.range) + ", scan angle " +
                 std::to_string(in.scanAngle));
    EXPECT_EQ(hex(bitsOf(got.X)), hex(p.xyz[0]));
    EXPECT_EQ(hex(bitsOf(got.Y)), hex(p.xyz[1]));
    EXPECT_EQ(hex(bitsOf(got.Z)), hex(p.xyz[2]));
  }
}

} // namespace
