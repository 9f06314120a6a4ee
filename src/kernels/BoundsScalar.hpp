// SPDX-License-Identifier: Apache-2.0
// Private: the per-point rules of box growth, which the portable kernel is
// made of and every vector kernel uses for short inputs and the points after
// its last whole step. Internal linkage for the reason TextScalar.hpp gives.
#pragma once

#include <cstddef>

namespace velk::detail {
namespace {

// The rule of BOX2D::grow and BOX3D::grow on one axis.
inline void takeIn(double& lo, double& hi, double v) {
  if (v < lo)
    lo = v;
  if (v > hi)
    hi = v;
}

// The rule of Bounds::grow(x, y) on one axis.
inline void keepOrTake(double& lo, double& hi, double v) {
  lo = lo < v ? lo : v;
  hi = hi > v ? hi : v;
}

// Both work on copies of the bounds in named variables, which the compiler
// keeps in registers: through the pointers it would store them at every
// point, not knowing that they are not among the coordinates, and an array
// of them stays in memory where the loop over the axes is not unrolled.
template <std::size_t Dims>
void growBoxScalar(double* lo, double* hi, const double* p, std::size_t n) {
  static_assert(Dims == 2 || Dims == 3, "boxes of two or three axes");
  double lx = lo[0], ly = lo[1], lz = Dims == 3 ? lo[2] : 0;
  double hx = hi[0], hy = hi[1], hz = Dims == 3 ? hi[2] : 0;
  for (std::size_t i = 0; i < n; ++i, p += Dims) {
    takeIn(lx, hx, p[0]);
    takeIn(ly, hy, p[1]);
    if constexpr (Dims == 3)
      takeIn(lz, hz, p[2]);
  }
  lo[0] = lx;
  lo[1] = ly;
  hi[0] = hx;
  hi[1] = hy;
  if constexpr (Dims == 3) {
    lo[2] = lz;
    hi[2] = hz;
  }
}

inline void growBounds2Scalar(double* lo, double* hi, const double* p, std::size_t n) {
  double lx = lo[0], ly = lo[1], hx = hi[0], hy = hi[1];
  for (std::size_t i = 0; i < n; ++i, p += 2) {
    keepOrTake(lx, hx, p[0]);
    keepOrTake(ly, hy, p[1]);
  }
  lo[0] = lx;
  lo[1] = ly;
  hi[0] = hx;
  hi[1] = hy;
}

} // namespace
} // namespace velk::detail
