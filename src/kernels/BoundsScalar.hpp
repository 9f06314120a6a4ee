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

// Both work on copies of the bounds, which the compiler keeps in registers:
// through the pointers it would store them at every point, not knowing that
// they are not among the coordinates.
template <std::size_t Dims>
void growBoxScalar(double* lo, double* hi, const double* p, std::size_t n) {
  double l[Dims], h[Dims];
  for (std::size_t a = 0; a < Dims; ++a) {
    l[a] = lo[a];
    h[a] = hi[a];
  }
  for (std::size_t i = 0; i < n; ++i, p += Dims)
    for (std::size_t a = 0; a < Dims; ++a)
      takeIn(l[a], h[a], p[a]);
  for (std::size_t a = 0; a < Dims; ++a) {
    lo[a] = l[a];
    hi[a] = h[a];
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
