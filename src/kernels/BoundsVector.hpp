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
// `Flags`, `noNaN()`, `addNaN(flags, a, b)` for a NaN in `a` or `b`, and
// `anyNaN(flags)`.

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

// Sets every lane to the bound of its axis. Always inlined, as is
// finishLanes: were the accumulators' address to leave the kernel, they would
// live in memory and be stored at every step.
template <class Simd, std::size_t Dims, std::size_t Unroll, class Vec = typename Simd::Vec>
[[gnu::always_inline]] inline void startLanes(Vec* vlo, Vec* vhi, const double* lo,
                                              const double* hi) {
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

// The bounds from the lanes' folds of the `n` points of `p`.
template <std::size_t Dims, std::size_t Lanes, bool FirstStays>
void combineAll(const double* l, const double* h, double* lo, double* hi, const double* p,
                std::size_t n) {
  for (std::size_t a = 0; a < Dims; ++a) {
    lo[a] = combineLanes<Dims, false, FirstStays>(l, Lanes, a, p, n);
    hi[a] = combineLanes<Dims, true, FirstStays>(h, Lanes, a, p, n);
  }
}

template <class Simd, std::size_t Dims, std::size_t Unroll, bool FirstStays,
          class Vec = typename Simd::Vec>
[[gnu::always_inline]] inline void finishLanes(const Vec* vlo, const Vec* vhi, double* lo,
                                               double* hi, const double* p, std::size_t n) {
  using S = Step<Simd, Dims, Unroll>;
  double l[S::lanes], h[S::lanes];
  forEachVector(typename S::Indices(), [&](auto k) {
    Simd::store(l + k * Simd::width, vlo[k]);
    Simd::store(h + k * Simd::width, vhi[k]);
  });
  combineAll<Dims, S::lanes, FirstStays>(l, h, lo, hi, p, n);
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
// the per-point rule again.
constexpr std::size_t kBoundsBlock = 512;

// Bounds::grow(x, y) for each point. The lanes go on from block to block and
// are combined only where a block has a NaN, as they were at its start, and
// at the end: a combination costs as much as many steps, and its
// branches on the data, mispredicted, throw away the loads in flight.
template <class Simd, std::size_t Unroll>
void growBounds2Vector(double* lo, double* hi, const double* p, std::size_t n) {
  using S = Step<Simd, 2, Unroll>;
  using Vec = typename Simd::Vec;
  using Flags = typename Simd::Flags;
  static_assert(kBoundsBlock % S::points == 0, "a block is whole steps");
  const std::size_t body = n / S::points * S::points;
  if (body == 0)
    return growBounds2Scalar(lo, hi, p, n);
  // The lanes as a block starts: the folds of the points from `synced` on,
  // started from the bounds as they were there. Each block works on copies,
  // which then stay in registers.
  Vec keptLo[S::vectors], keptHi[S::vectors];
  startLanes<Simd, 2, Unroll>(keptLo, keptHi, lo, hi);
  std::size_t synced = 0;
  for (std::size_t done = 0, count; done < body; done += count) {
    count = std::min(kBoundsBlock, body - done);
    const double* const block = p + 2 * done;
    Vec vlo[S::vectors], vhi[S::vectors];
    forEachVector(typename S::Indices(), [&](auto k) {
      vlo[k] = keptLo[k];
      vhi[k] = keptHi[k];
    });
    Flags nan = Simd::noNaN();
    for (const double *q = block, *end = block + 2 * count; q != end; q += S::lanes) {
      Vec v[S::vectors];
      forEachVector(typename S::Indices(), [&](auto k) {
        v[k] = Simd::load(q + k * Simd::width);
        vlo[k] = Simd::pickLess(vlo[k], v[k]);
        vhi[k] = Simd::pickGreater(vhi[k], v[k]);
      });
      // In pairs, which NEON gathers with one maximum.
      forEachVector(typename S::Indices(), [&](auto k) {
        if constexpr (k % 2 == 1)
          nan = Simd::addNaN(nan, v[k - 1], v[k]);
        else if constexpr (k + 1 == S::vectors)
          nan = Simd::addNaN(nan, v[k], v[k]);
      });
    }
    if (!Simd::anyNaN(nan)) {
      forEachVector(typename S::Indices(), [&](auto k) {
        keptLo[k] = vlo[k];
        keptHi[k] = vhi[k];
      });
      continue;
    }
    if (done > synced)
      finishLanes<Simd, 2, Unroll, false>(keptLo, keptHi, lo, hi, p + 2 * synced, done - synced);
    growBounds2Scalar(lo, hi, block, count);
    synced = done + count;
    startLanes<Simd, 2, Unroll>(keptLo, keptHi, lo, hi);
  }
  if (body > synced)
    finishLanes<Simd, 2, Unroll, false>(keptLo, keptHi, lo, hi, p + 2 * synced, body - synced);
  growBounds2Scalar(lo, hi, p + 2 * body, n - body);
}

} // namespace
} // namespace velk::detail
