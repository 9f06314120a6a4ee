// SPDX-License-Identifier: Apache-2.0
// Private: the vector code of box growth, written once over the width of a
// vector and instantiated by each instruction-set file. Internal linkage for
// the reason TextScalar.hpp gives.
//
// Why the result is the per-point loop's, bit for bit. The coordinates are
// loaded as they lie in memory, so lane l of a step always sees the same
// axis, l mod Dims, and each lane folds its own subsequence of that axis with
// the loop's own rule: `pickLess(a, b)` is exactly `a < b ? a : b`, which is
// what x86's min and NEON's compare-and-select do, NaN and signed zeros
// included. Every lane starts from the box's bound, so what is left to decide
// is which lane holds the result.
//
// BOX2D/BOX3D (a coordinate replaces a bound only when strictly beyond it):
// a NaN coordinate never enters a lane, and a NaN bound stays in every lane,
// so the lanes are either all that NaN or all numbers. Among numbers the
// extreme value is what the loop ends with; where lanes hold it in different
// bits (+0 and -0, the one pair of unequal bits that compare equal) the loop
// keeps the first such coordinate of the data, which one more pass finds.
//
// Bounds (a bound survives only when strictly inside the coordinate): there
// a NaN coordinate replaces the bound and the next coordinate replaces the
// NaN, so where NaN turns up what the lanes hold depends on the order across
// lanes. The points go in blocks; a block with a NaN coordinate is done again
// point by point from the bounds it started from, any other ends as above,
// except that of equal values the last coordinate stays.
#pragma once

#include "BoundsScalar.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <utility>

namespace velk::detail {
namespace {

// `Simd` gives `width` (doubles in a vector), the vector type `Vec`, `load`
// and `store` of unaligned vectors, `pickLess(a, b)` = a < b ? a : b and
// `pickGreater(a, b)` = a > b ? a : b lane by lane, and a set of NaN flags:
// `Flags`, `noNaN()`, `addNaN(flags, v)` and `anyNaN(flags)`.

// The accumulators of one step: enough whole vectors that every lane keeps
// one axis, `Unroll` times over so that the folds of several vectors overlap.
template <class Simd, std::size_t Dims, std::size_t Unroll> struct Step {
  static constexpr std::size_t vectors = std::lcm(Simd::width, Dims) / Simd::width * Unroll;
  static constexpr std::size_t lanes = vectors * Simd::width;
  static constexpr std::size_t points = lanes / Dims;
  using Indices = std::make_index_sequence<vectors>;
};

template <std::size_t... K, class F> inline void forEachVector(std::index_sequence<K...>, F&& f) {
  (f(std::integral_constant<std::size_t, K>()), ...);
}

inline std::uint64_t bitsOf(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// The fold of axis `axis` over `n` points of `p` from the folds its lanes
// hold (`lanes[axis]`, `lanes[axis + Dims]`, ...).
template <std::size_t Dims, bool High, bool FirstStays>
double combineLanes(const double* lanes, std::size_t count, std::size_t axis, const double* p,
                    std::size_t n) {
  double best = lanes[axis];
  bool split = false;
  for (std::size_t l = axis + Dims; l < count; l += Dims) {
    const double v = lanes[l];
    if (High ? v > best : v < best) {
      best = v;
      split = false;
    } else if (v == best && bitsOf(v) != bitsOf(best)) {
      split = true;
    }
  }
  if (!split)
    return best;
  // Lanes that hold the extreme in different bits leave the choice to the
  // order of the data. The bound never has the last word: under the box rule
  // no coordinate equal to it enters, under the Bounds rule every one does.
  if (FirstStays) {
    for (std::size_t i = 0; i < n; ++i)
      if (p[i * Dims + axis] == best)
        return p[i * Dims + axis];
  } else {
    for (std::size_t i = n; i-- > 0;)
      if (p[i * Dims + axis] == best)
        return p[i * Dims + axis];
  }
  return best;
}

template <class Simd, std::size_t Dims, std::size_t Unroll, class Vec = typename Simd::Vec>
void startLanes(Vec* vlo, Vec* vhi, const double* lo, const double* hi) {
  using S = Step<Simd, Dims, Unroll>;
  double l[S::lanes], h[S::lanes];
  for (std::size_t i = 0; i < S::lanes; ++i) {
    l[i] = lo[i % Dims];
    h[i] = hi[i % Dims];
  }
  forEachVector(typename S::Indices(), [&](auto k) {
    vlo[k] = Simd::load(l + k * Simd::width);
    vhi[k] = Simd::load(h + k * Simd::width);
  });
}

template <class Simd, std::size_t Dims, std::size_t Unroll, bool FirstStays,
          class Vec = typename Simd::Vec>
void finishLanes(const Vec* vlo, const Vec* vhi, double* lo, double* hi, const double* p,
                 std::size_t n) {
  using S = Step<Simd, Dims, Unroll>;
  double l[S::lanes], h[S::lanes];
  forEachVector(typename S::Indices(), [&](auto k) {
    Simd::store(l + k * Simd::width, vlo[k]);
    Simd::store(h + k * Simd::width, vhi[k]);
  });
  for (std::size_t a = 0; a < Dims; ++a) {
    lo[a] = combineLanes<Dims, false, FirstStays>(l, S::lanes, a, p, n);
    hi[a] = combineLanes<Dims, true, FirstStays>(h, S::lanes, a, p, n);
  }
}

// BOX2D::grow or BOX3D::grow for each point.
template <class Simd, std::size_t Dims, std::size_t Unroll>
void growBoxVector(double* lo, double* hi, const double* p, std::size_t n) {
  using S = Step<Simd, Dims, Unroll>;
  using Vec = typename Simd::Vec;
  const std::size_t body = n / S::points * S::points;
  if (body != 0) {
    Vec vlo[S::vectors], vhi[S::vectors];
    startLanes<Simd, Dims, Unroll>(vlo, vhi, lo, hi);
    for (const double *q = p, *end = p + body * Dims; q != end; q += S::lanes)
      forEachVector(typename S::Indices(), [&](auto k) {
        const Vec v = Simd::load(q + k * Simd::width);
        vlo[k] = Simd::pickLess(v, vlo[k]);
        vhi[k] = Simd::pickGreater(v, vhi[k]);
      });
    finishLanes<Simd, Dims, Unroll, true>(vlo, vhi, lo, hi, p, body);
  }
  growBoxScalar<Dims>(lo, hi, p + body * Dims, n - body);
}

// Points per block of the Bounds fold: the most that one NaN sends through
// the per-point rule again, and few enough combinations (about one per 64
// steps of the widest kernel) to cost next to nothing.
constexpr std::size_t kBoundsBlock = 1024;

// Bounds::grow(x, y) for each point.
template <class Simd, std::size_t Unroll>
void growBounds2Vector(double* lo, double* hi, const double* p, std::size_t n) {
  using S = Step<Simd, 2, Unroll>;
  using Vec = typename Simd::Vec;
  using Flags = typename Simd::Flags;
  static_assert(kBoundsBlock % S::points == 0, "a block is whole steps");
  std::size_t done = 0;
  for (std::size_t count; (count = std::min(kBoundsBlock, (n - done) / S::points * S::points));
       done += count) {
    const double* block = p + 2 * done;
    Vec vlo[S::vectors], vhi[S::vectors];
    Flags nan[S::vectors];
    startLanes<Simd, 2, Unroll>(vlo, vhi, lo, hi);
    forEachVector(typename S::Indices(), [&](auto k) { nan[k] = Simd::noNaN(); });
    for (const double *q = block, *end = block + 2 * count; q != end; q += S::lanes)
      forEachVector(typename S::Indices(), [&](auto k) {
        const Vec v = Simd::load(q + k * Simd::width);
        vlo[k] = Simd::pickLess(vlo[k], v);
        vhi[k] = Simd::pickGreater(vhi[k], v);
        nan[k] = Simd::addNaN(nan[k], v);
      });
    bool sawNaN = false;
    forEachVector(typename S::Indices(), [&](auto k) { sawNaN |= Simd::anyNaN(nan[k]); });
    if (sawNaN)
      growBounds2Scalar(lo, hi, block, count);
    else
      finishLanes<Simd, 2, Unroll, false>(vlo, vhi, lo, hi, block, count);
  }
  growBounds2Scalar(lo, hi, p + 2 * done, n - done);
}

} // namespace
} // namespace velk::detail
