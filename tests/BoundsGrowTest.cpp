// SPDX-License-Identifier: Apache-2.0
// Growing boxes and bounds over arrays of points: every kernel and the public
// calls against the per-point calls in a loop, compared bit for bit.
#include <velk/Bounds.hpp>

#include "kernels/BoundsKernels.hpp"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using velk::Bounds;
using velk::BOX2D;
using velk::BOX3D;
using velk::detail::BoundsKernel;

namespace {

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kLow = std::numeric_limits<double>::lowest();
constexpr double kInf = std::numeric_limits<double>::infinity();

double fromBits(std::uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
std::uint64_t bitsOf(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// Quiet NaNs of both signs and with payloads, so that a result that keeps
// the wrong NaN shows.
const double kNaNs[] = {fromBits(0x7ff8000000000000), fromBits(0xfff8000000000000),
                        fromBits(0x7ff80000000a11ce), fromBits(0xfff800000000b0b0)};

// The ranges of up to three axes, as the kernels take them.
struct Ranges {
  double lo[3];
  double hi[3];
};

std::string describe(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%a (0x%016" PRIx64 ")", v, bitsOf(v));
  return text;
}

void expectSameBits(const Ranges& got, const Ranges& want, std::size_t dims) {
  for (std::size_t a = 0; a < dims; ++a) {
    EXPECT_EQ(bitsOf(got.lo[a]), bitsOf(want.lo[a]))
        << "minimum of axis " << a << ": " << describe(got.lo[a]) << ", per point "
        << describe(want.lo[a]);
    EXPECT_EQ(bitsOf(got.hi[a]), bitsOf(want.hi[a]))
        << "maximum of axis " << a << ": " << describe(got.hi[a]) << ", per point "
        << describe(want.hi[a]);
  }
}

// ------------------------------------------------- the per-point references

Ranges box2PerPoint(Ranges r, const double* p, std::size_t n) {
  BOX2D box(r.lo[0], r.hi[0], r.lo[1], r.hi[1]);
  for (std::size_t i = 0; i < n; ++i)
    box.grow(p[2 * i], p[2 * i + 1]);
  return {{box.minx, box.miny, 0}, {box.maxx, box.maxy, 0}};
}

Ranges box3PerPoint(Ranges r, const double* p, std::size_t n) {
  BOX3D box(r.lo[0], r.hi[0], r.lo[1], r.hi[1], r.lo[2], r.hi[2]);
  for (std::size_t i = 0; i < n; ++i)
    box.grow(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
  return {{box.minx, box.miny, box.minz}, {box.maxx, box.maxy, box.maxz}};
}

// A bounds that is not 3-D holds its x/y ranges over the z marker.
Ranges bounds2PerPoint(Ranges r, const double* p, std::size_t n) {
  Bounds bounds(BOX2D(r.lo[0], r.hi[0], r.lo[1], r.hi[1]));
  for (std::size_t i = 0; i < n; ++i)
    bounds.grow(p[2 * i], p[2 * i + 1]);
  const BOX2D box = bounds.to2d();
  return {{box.minx, box.miny, 0}, {box.maxx, box.maxy, 0}};
}

// Each kernel function beside the loop it must equal.
struct Rule {
  const char* name;
  std::size_t dims;
  Ranges (*perPoint)(Ranges, const double*, std::size_t);
  void (*run)(const BoundsKernel&, Ranges&, const double*, std::size_t);
};

const Rule kRules[] = {
    {"growBox2", 2, box2PerPoint,
     [](const BoundsKernel& k, Ranges& r, const double* p, std::size_t n) {
       k.growBox2(r.lo, r.hi, p, n);
     }},
    {"growBox3", 3, box3PerPoint,
     [](const BoundsKernel& k, Ranges& r, const double* p, std::size_t n) {
       k.growBox3(r.lo, r.hi, p, n);
     }},
    {"growBounds2", 2, bounds2PerPoint,
     [](const BoundsKernel& k, Ranges& r, const double* p, std::size_t n) {
       k.growBounds2(r.lo, r.hi, p, n);
     }},
};

// Where the ranges start: empty, ordinary, signed zeros, NaN bounds (which
// the box rule keeps and the Bounds rule gives up at the first point), the
// [+inf, -inf] z range of a Bounds grown by a NaN z, and minimum above
// maximum.
const Ranges kStarts[] = {
    {{kMax, kMax, kMax}, {kLow, kLow, kLow}},
    {{-1, 5, 0.25}, {1, 6, 0.5}},
    {{0.0, -0.0, 0.0}, {-0.0, 0.0, 0.0}},
    {{kNaNs[2], 0.5, kNaNs[1]}, {kNaNs[3], kNaNs[0], 7}},
    {{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}},
    {{10, 10, 10}, {-10, -10, -10}},
};

// ------------------------------------------------------- generated points

enum class Mix { Uniform, ZerosAboveMin, ZerosBelowMax, ZerosOnly, Specials, MostlyNaN };

const Mix kMixes[] = {Mix::Uniform,   Mix::ZerosAboveMin, Mix::ZerosBelowMax,
                      Mix::ZerosOnly, Mix::Specials,      Mix::MostlyNaN};

const char* mixName(Mix mix) {
  switch (mix) {
  case Mix::Uniform:
    return "uniform";
  case Mix::ZerosAboveMin:
    return "zeros as the minimum";
  case Mix::ZerosBelowMax:
    return "zeros as the maximum";
  case Mix::ZerosOnly:
    return "zeros only";
  case Mix::Specials:
    return "special values";
  case Mix::MostlyNaN:
    return "mostly NaN";
  }
  return "?";
}

double coordinate(Mix mix, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> uniform(-1000, 1000);
  const auto one = [&](std::initializer_list<double> values) {
    return values.begin()[rng() % values.size()];
  };
  switch (mix) {
  case Mix::Uniform:
    return uniform(rng);
  case Mix::ZerosAboveMin:
    return one({0.0, -0.0, 1.0, 2.5});
  case Mix::ZerosBelowMax:
    return one({0.0, -0.0, -1.0, -2.5});
  case Mix::ZerosOnly:
    return one({0.0, -0.0});
  case Mix::Specials:
    return one({0.0, -0.0, kInf, -kInf, kMax, kLow, std::numeric_limits<double>::denorm_min(),
                -std::numeric_limits<double>::denorm_min(), kNaNs[rng() % 4], uniform(rng),
                uniform(rng)});
  case Mix::MostlyNaN:
    return rng() % 4 == 0 ? uniform(rng) : kNaNs[rng() % 4];
  }
  return 0;
}

std::vector<double> generated(Mix mix, std::size_t n, std::size_t dims, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<double> p(n * dims);
  for (double& v : p)
    v = coordinate(mix, rng);
  return p;
}

// ----------------------------------------------------------- every kernel

class BoundsGrowKernelTest : public testing::TestWithParam<const BoundsKernel*> {
protected:
  void SetUp() override {
    for (const BoundsKernel* k : velk::detail::boundsSupportedKernels())
      if (k == GetParam())
        return;
    GTEST_SKIP() << GetParam()->name << " is not available on this processor";
  }
  const BoundsKernel& kernel() const { return *GetParam(); }

  void check(const Rule& rule, const Ranges& start, const std::vector<double>& p) {
    const std::size_t n = p.size() / rule.dims;
    Ranges got = start;
    rule.run(kernel(), got, p.data(), n);
    expectSameBits(got, rule.perPoint(start, p.data(), n), rule.dims);
  }
};

// Sizes below, at and past every kernel's step and the Bounds block, with
// the tails that follow them.
std::vector<std::size_t> sizes() {
  std::vector<std::size_t> n;
  for (std::size_t i = 0; i <= 40; ++i)
    n.push_back(i);
  for (std::size_t i : {63, 64, 65, 257, 1023, 1024, 1025, 2071})
    n.push_back(i);
  return n;
}

TEST_P(BoundsGrowKernelTest, GeneratedPointsFromEveryStart) {
  std::uint64_t seed = 1;
  for (const Rule& rule : kRules)
    for (const Ranges& start : kStarts)
      for (Mix mix : kMixes)
        for (std::size_t n : sizes()) {
          SCOPED_TRACE(testing::Message() << rule.name << ", " << mixName(mix) << ", n = " << n
                                          << ", start " << (&start - kStarts));
          check(rule, start, generated(mix, n, rule.dims, ++seed));
          if (HasFailure())
            return;
        }
}

// One NaN in each coordinate of each point in turn, over a few whole steps
// of every kernel and a tail; the NaN's bits change from place to place.
TEST_P(BoundsGrowKernelTest, NaNAtEveryPositionInEveryCoordinate) {
  for (const Rule& rule : kRules)
    for (const Ranges& start : {kStarts[0], kStarts[1], kStarts[2]}) {
      const std::vector<double> base = generated(Mix::Uniform, 53, rule.dims, 99);
      for (std::size_t at = 0; at < base.size(); ++at) {
        SCOPED_TRACE(testing::Message() << rule.name << ", NaN at point " << at / rule.dims
                                        << ", axis " << at % rule.dims);
        std::vector<double> p = base;
        p[at] = kNaNs[at % 4];
        check(rule, start, p);
        if (HasFailure())
          return;
      }
    }
}

// The Bounds rule goes in blocks: a NaN on either side of a block's edge,
// among numbers whose extremes after the NaN differ from those before it,
// and zeros of both signs, so that the blocks without the NaN still have
// ties to settle.
TEST_P(BoundsGrowKernelTest, NaNAroundTheBlocksOfTheBoundsRule) {
  std::vector<double> base = generated(Mix::Uniform, 3000, 2, 5);
  for (std::size_t i = 0; i < base.size(); i += 50)
    base[i] = i % 100 == 0 ? 0.0 : -0.0;
  std::vector<std::size_t> places = {0, 1, 2, 2999};
  for (std::size_t edge : {256, 512, 1024, 2048})
    for (std::size_t i = edge - 2; i <= edge + 2; ++i)
      places.push_back(i);
  for (std::size_t i = 3; i < 3000; i += 97)
    places.push_back(i);
  for (std::size_t point : places)
    for (std::size_t axis = 0; axis < 2; ++axis) {
      SCOPED_TRACE(testing::Message() << "NaN at point " << point << ", axis " << axis);
      std::vector<double> p = base;
      p[2 * point + axis] = kNaNs[point % 4];
      check(kRules[2], kStarts[0], p);
      check(kRules[0], kStarts[0], p);
      if (HasFailure())
        return;
    }
}

// -0 and +0 at every pair of places, in every axis, the other coordinates on
// one side of zero: the box keeps the first zero, the Bounds the last. 20
// points cover a whole step of the widest kernel and a tail.
TEST_P(BoundsGrowKernelTest, SignedZerosInEveryOrder) {
  constexpr std::size_t n = 20;
  for (const Rule& rule : kRules)
    for (double side : {1.0, -1.0})
      for (const Ranges& start : {kStarts[0], kStarts[2]})
        for (std::size_t axis = 0; axis < rule.dims; ++axis)
          for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
              if (i == j)
                continue;
              std::vector<double> p(n * rule.dims, side);
              p[i * rule.dims + axis] = -0.0;
              p[j * rule.dims + axis] = 0.0;
              SCOPED_TRACE(testing::Message() << rule.name << ", axis " << axis << ", -0 at " << i
                                              << ", +0 at " << j << ", others " << side);
              check(rule, start, p);
              if (HasFailure())
                return;
            }
}

TEST_P(BoundsGrowKernelTest, LongInputs) {
  for (const Rule& rule : kRules)
    for (Mix mix : {Mix::Uniform, Mix::ZerosAboveMin, Mix::ZerosBelowMax}) {
      SCOPED_TRACE(testing::Message() << rule.name << ", " << mixName(mix));
      check(rule, kStarts[0], generated(mix, (1 << 16) + 7, rule.dims, 11));
    }
}

std::vector<const BoundsKernel*> everyKernel() {
  return {
    &velk::detail::boundsPortable,
#if defined(__x86_64__)
        &velk::detail::boundsAvx2, &velk::detail::boundsAvx512,
#endif
#if defined(__aarch64__)
        &velk::detail::boundsNeon,
#endif
  };
}

INSTANTIATE_TEST_SUITE_P(Kernels, BoundsGrowKernelTest, testing::ValuesIn(everyKernel()),
                         [](const testing::TestParamInfo<const BoundsKernel*>& info) {
                           return std::string(info.param->name);
                         });

// ------------------------------------------------------- the public calls

// The six held fields of a bounds: its z range is the marker unless it is
// 3-D.
std::vector<std::uint64_t> heldBits(const Bounds& b) {
  const BOX2D xy = b.to2d();
  const BOX3D box = b.is3d() ? b.to3d() : BOX3D(xy.minx, xy.maxx, xy.miny, xy.maxy, kMax, kLow);
  return {bitsOf(box.minx), bitsOf(box.maxx), bitsOf(box.miny),
          bitsOf(box.maxy), bitsOf(box.minz), bitsOf(box.maxz)};
}

std::vector<std::uint64_t> bitsOfBox(const BOX2D& b) {
  return {bitsOf(b.minx), bitsOf(b.maxx), bitsOf(b.miny), bitsOf(b.maxy)};
}
std::vector<std::uint64_t> bitsOfBox(const BOX3D& b) {
  return {bitsOf(b.minx), bitsOf(b.maxx), bitsOf(b.miny),
          bitsOf(b.maxy), bitsOf(b.minz), bitsOf(b.maxz)};
}

// Through the kernel this process chose (the portable one in the .Portable
// run of this suite).
TEST(BoundsGrow, BoxesEqualThePerPointLoop) {
  std::uint64_t seed = 50;
  for (Mix mix : kMixes)
    for (std::size_t n : {0, 1, 7, 33, 1000}) {
      SCOPED_TRACE(testing::Message() << mixName(mix) << ", n = " << n);
      const std::vector<double> xy = generated(mix, n, 2, ++seed);
      BOX2D bulk2, loop2;
      EXPECT_EQ(&bulk2.growXY(xy.data(), n), &bulk2);
      for (std::size_t i = 0; i < n; ++i)
        loop2.grow(xy[2 * i], xy[2 * i + 1]);
      EXPECT_EQ(bitsOfBox(bulk2), bitsOfBox(loop2));

      const std::vector<double> xyz = generated(mix, n, 3, ++seed);
      BOX3D bulk3(-1, 1, -1, 1, -1, 1), loop3 = bulk3;
      EXPECT_EQ(&bulk3.growXYZ(xyz.data(), n), &bulk3);
      for (std::size_t i = 0; i < n; ++i)
        loop3.grow(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
      EXPECT_EQ(bitsOfBox(bulk3), bitsOfBox(loop3));
    }
}

TEST(BoundsGrow, NoPointsChangeNothingAndMayComeAsNull) {
  BOX2D box2(1, 2, 3, 4);
  box2.growXY(nullptr, 0);
  EXPECT_EQ(box2, BOX2D(1, 2, 3, 4));
  BOX3D box3;
  box3.growXYZ(nullptr, 0);
  EXPECT_TRUE(box3.empty());
  Bounds bounds;
  bounds.growXY(nullptr, 0);
  bounds.growXYZ(nullptr, 0);
  EXPECT_TRUE(bounds.empty());
}

// The Bounds state table, point by point against in bulk, from each state
// and with NaN z at the start, where an empty bounds turns 3-D.
TEST(BoundsGrow, BoundsFollowsItsStateTable) {
  const double nan = kNaNs[0];
  const struct {
    const char* name;
    Bounds start;
  } starts[] = {
      {"empty", Bounds()},
      {"2-D", Bounds(BOX2D(0, 1, 0, 1))},
      {"2-D with NaN", Bounds(BOX2D(nan, 1, 0, nan))},
      {"3-D", Bounds(BOX3D(0, 1, 0, 1, 0, 1))},
      {"3-D, empty x/y", Bounds(BOX3D(kMax, kLow, kMax, kLow, 2, 3))},
      {"3-D, NaN z range", Bounds(BOX3D(0, 1, 0, 1, nan, nan))},
  };
  const std::vector<double> uniform = generated(Mix::Uniform, 300, 3, 8);
  std::vector<double> nanFirstZ = uniform;
  nanFirstZ[2] = nan;
  std::vector<double> nanZs = generated(Mix::Specials, 300, 3, 9);
  for (std::size_t i = 0; i < 300; i += 3)
    nanZs[3 * i + 2] = kNaNs[i % 4];
  const struct {
    const char* name;
    const std::vector<double>* xyz;
  } inputs[] = {{"uniform", &uniform}, {"NaN first z", &nanFirstZ}, {"NaN z", &nanZs}};
  for (const auto& start : starts)
    for (const auto& input : inputs)
      for (std::size_t n : {1, 2, 17, 300}) {
        SCOPED_TRACE(testing::Message() << start.name << ", " << input.name << ", n = " << n);
        const double* p = input.xyz->data();
        Bounds bulk = start.start, loop = start.start;
        bulk.growXYZ(p, n);
        for (std::size_t i = 0; i < n; ++i)
          loop.grow(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
        EXPECT_EQ(heldBits(bulk), heldBits(loop));

        // The same doubles read as 2-D points.
        bulk = start.start;
        loop = start.start;
        bulk.growXY(p, n);
        for (std::size_t i = 0; i < n; ++i)
          loop.grow(p[2 * i], p[2 * i + 1]);
        EXPECT_EQ(heldBits(bulk), heldBits(loop));
      }
}

TEST(BoundsGrow, RunsOfEitherDimensionAsThePerPointCallsTakeThem) {
  const double xy[] = {1, 2, 3, 4};
  const double xyz[] = {-5, -6, -7, 9, 9, 9};
  Bounds flat;
  flat.growXY(xy, 2);
  flat.growXYZ(xyz, 2); // ignored: the bounds is 2-D by now
  EXPECT_TRUE(flat.is2d());
  EXPECT_EQ(flat.to2d(), BOX2D(1, 3, 2, 4));

  Bounds solid;
  solid.growXYZ(xyz, 2);
  solid.growXY(xy, 2); // ignored: 3-D
  EXPECT_TRUE(solid.is3d());
  EXPECT_EQ(solid.to3d(), BOX3D(-5, 9, -6, 9, -7, 9));

  // NaN z first: 3-D at once, its z range the first number after it.
  const double nanZ[] = {1, 1, kNaNs[0], 2, 2, 5, 3, 3, 4};
  Bounds b;
  b.growXYZ(nanZ, 1);
  EXPECT_TRUE(b.is3d());
  EXPECT_EQ(b.to3d(), BOX3D(1, 1, 1, 1, kInf, -kInf));
  b.growXYZ(nanZ + 3, 2);
  EXPECT_EQ(b.to3d(), BOX3D(1, 3, 1, 3, 4, 5));
}

// ---------------------------------------------------------------- choice

// The choice follows the environment of this process: the suite runs once as
// it is and once with VELK_PORTABLE=1.
TEST(BoundsGrowDispatch, ChoiceFollowsTheEnvironment) {
  const char* forced = std::getenv("VELK_PORTABLE");
  const auto supported = velk::detail::boundsSupportedKernels();
  if (forced != nullptr && std::string_view(forced) == "1")
    EXPECT_EQ(&velk::detail::boundsKernel(), &velk::detail::boundsPortable);
  else
    EXPECT_EQ(&velk::detail::boundsKernel(), supported.back());
}

TEST(BoundsGrowDispatchDeathTest, EnvironmentIsReadAtTheFirstCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("VELK_PORTABLE", "1", 1);
        const bool portable = &velk::detail::boundsKernel() == &velk::detail::boundsPortable;
        unsetenv("VELK_PORTABLE");
        const bool stays = &velk::detail::boundsKernel() == &velk::detail::boundsPortable;
        std::exit(portable && stays ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

} // namespace
