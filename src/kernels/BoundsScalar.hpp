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

template <std::size_t Dims>
void growBoxScalar(double* lo, double* hi, const double* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, p += Dims)
    for (std::size_t a = 0; a < Dims; ++a)
      takeIn(lo[a], hi[a], p[a]);
}

inline void growBounds2Scalar(double* lo, double* hi, const double* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, p += 2) {
    keepOrTake(lo[0], hi[0], p[0]);
    keepOrTake(lo[1], hi[1], p[1]);
  }
}

} // namespace
} // namespace velk::detail
