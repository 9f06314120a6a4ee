// SPDX-License-Identifier: Apache-2.0
// Fuzz target for growing boxes over arrays of points: BOX2D::growXY,
// BOX3D::growXYZ, Bounds::growXY and Bounds::growXYZ, and every box-growth
// kernel this processor runs, against the per-point grow calls.
//
// The first byte picks how the rest becomes coordinates: as raw doubles,
// eight bytes each, or a byte each from a table of the values that decide
// the rules (NaN of both signs, -0 and +0, infinities, the extremes, a few
// small numbers that tie), so that long inputs hold many of them. It also
// picks the state the boxes start from: empty, or grown by a first point.
//
// Property, which aborts with a description on stderr: every bulk call and
// every kernel leaves each field with the bits the per-point loop leaves.

#include <velk/Bounds.hpp>

#include "FuzzCheck.hpp"
#include "kernels/BoundsKernels.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using velk_fuzz::Checker;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTable[16] = {kNaN,
                               -kNaN,
                               0.0,
                               -0.0,
                               kInf,
                               -kInf,
                               1.0,
                               -1.0,
                               2.0,
                               -2.0,
                               std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::lowest(),
                               std::numeric_limits<double>::denorm_min(),
                               0.5,
                               1e300,
                               -3.0};

std::vector<double> coordinates(const std::uint8_t* data, std::size_t size, bool raw) {
  std::vector<double> values;
  if (raw) {
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
      double v;
      std::memcpy(&v, data + at, 8);
      values.push_back(v);
    }
  } else {
    for (std::size_t at = 0; at < size; ++at)
      values.push_back(kTable[data[at] % 16]);
  }
  return values;
}

std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}

bool same(const double* a, const double* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (bits(a[i]) != bits(b[i]))
      return false;
  return true;
}

void checkBox2(const std::vector<double>& xy, const velk::BOX2D& start, const Checker& check) {
  const std::size_t n = xy.size() / 2;
  velk::BOX2D loop = start;
  for (std::size_t i = 0; i < n; ++i)
    loop.grow(xy[2 * i], xy[2 * i + 1]);
  const double want[4] = {loop.minx, loop.maxx, loop.miny, loop.maxy};
  velk::BOX2D bulk = start;
  bulk.growXY(xy.data(), n);
  const double got[4] = {bulk.minx, bulk.maxx, bulk.miny, bulk.maxy};
  check.require(same(got, want, 4), "BOX2D::growXY differs from the grow loop");
  for (const velk::detail::BoundsKernel* kernel : velk::detail::boundsSupportedKernels()) {
    double lo[2] = {start.minx, start.miny}, hi[2] = {start.maxx, start.maxy};
    kernel->growBox2(lo, hi, xy.data(), n);
    const double k[4] = {lo[0], hi[0], lo[1], hi[1]};
    if (!same(k, want, 4))
      check.violated(std::string("kernel ") + kernel->name + ": growBox2 differs from the loop");
  }
}

void checkBox3(const std::vector<double>& xyz, const velk::BOX3D& start, const Checker& check) {
  const std::size_t n = xyz.size() / 3;
  velk::BOX3D loop = start;
  for (std::size_t i = 0; i < n; ++i)
    loop.grow(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
  const double want[6] = {loop.minx, loop.maxx, loop.miny, loop.maxy, loop.minz, loop.maxz};
  velk::BOX3D bulk = start;
  bulk.growXYZ(xyz.data(), n);
  const double got[6] = {bulk.minx, bulk.maxx, bulk.miny, bulk.maxy, bulk.minz, bulk.maxz};
  check.require(same(got, want, 6), "BOX3D::growXYZ differs from the grow loop");
  for (const velk::detail::BoundsKernel* kernel : velk::detail::boundsSupportedKernels()) {
    double lo[3] = {start.minx, start.miny, start.minz};
    double hi[3] = {start.maxx, start.maxy, start.maxz};
    kernel->growBox3(lo, hi, xyz.data(), n);
    const double k[6] = {lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]};
    if (!same(k, want, 6))
      check.violated(std::string("kernel ") + kernel->name + ": growBox3 differs from the loop");
  }
}

void checkBounds(const std::vector<double>& values, const velk::Bounds& start,
                 const Checker& check) {
  velk::Bounds loop2 = start, bulk2 = start;
  for (std::size_t i = 0; i + 1 < values.size(); i += 2)
    loop2.grow(values[i], values[i + 1]);
  bulk2.growXY(values.data(), values.size() / 2);
  const velk::BOX3D a = loop2.to3d(), b = bulk2.to3d();
  const velk::BOX2D a2 = loop2.to2d(), b2 = bulk2.to2d();
  const double want2[4] = {a2.minx, a2.maxx, a2.miny, a2.maxy};
  const double got2[4] = {b2.minx, b2.maxx, b2.miny, b2.maxy};
  check.require(same(got2, want2, 4) && loop2.is3d() == bulk2.is3d() &&
                    loop2.empty() == bulk2.empty(),
                "Bounds::growXY differs from the grow loop");
  const double want3[6] = {a.minx, a.maxx, a.miny, a.maxy, a.minz, a.maxz};
  const double got3[6] = {b.minx, b.maxx, b.miny, b.maxy, b.minz, b.maxz};
  check.require(same(got3, want3, 6), "Bounds::growXY leaves another 3-D box");

  velk::Bounds loop3 = start, bulk3 = start;
  for (std::size_t i = 0; i + 2 < values.size(); i += 3)
    loop3.grow(values[i], values[i + 1], values[i + 2]);
  bulk3.growXYZ(values.data(), values.size() / 3);
  const velk::BOX3D c = loop3.to3d(), d = bulk3.to3d();
  const velk::BOX2D c2 = loop3.to2d(), d2 = bulk3.to2d();
  const double want[10] = {c.minx, c.maxx,  c.miny,  c.maxy,  c.minz,
                           c.maxz, c2.minx, c2.maxx, c2.miny, c2.maxy};
  const double got[10] = {d.minx, d.maxx,  d.miny,  d.maxy,  d.minz,
                          d.maxz, d2.minx, d2.maxx, d2.miny, d2.maxy};
  check.require(same(got, want, 10) && loop3.is3d() == bulk3.is3d(),
                "Bounds::growXYZ differs from the grow loop");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const Checker check("grow", velk_fuzz::asText(data, size));
  const std::uint8_t mode = data[0];
  const std::vector<double> values = coordinates(data + 1, size - 1, (mode & 1) != 0);
  // Bit 1: start from the boxes grown by a first point of the table.
  velk::BOX2D box2;
  velk::BOX3D box3;
  velk::Bounds bounds2, bounds3;
  if ((mode & 2) != 0) {
    const double x = kTable[(mode >> 2) % 16], y = kTable[(mode >> 3) % 16];
    const double z = kTable[(mode >> 4) % 16];
    box2.grow(x, y);
    box3.grow(x, y, z);
    bounds2.grow(x, y);
    bounds3.grow(x, y, z);
  }
  checkBox2(values, box2, check);
  checkBox3(values, box3, check);
  checkBounds(values, bounds2, check);
  checkBounds(values, bounds3, check);
  return 0;
}
