// SPDX-License-Identifier: Apache-2.0
// Private: the kernels behind growXY and growXYZ of BOX2D, BOX3D and
// Bounds, one set per instruction set, and the choice between them. Like the
// other kernels, the tests and benchmarks link these objects directly so that
// they can run every kernel the machine has, not only the one the process
// picks.
#pragma once

#include <cstddef>
#include <vector>

namespace velk::detail {

// Each function takes in `n` points of interleaved coordinates, two or three
// per point, into the ranges [lo[a], hi[a]] of each axis a, and leaves them
// exactly as the per-point loop would, bit for bit.
struct BoundsKernel {
  const char* name;
  // BOX2D::grow(x, y) for each point: a coordinate replaces a bound only
  // when it is strictly beyond it, so NaN never enters and of two equal
  // values (+0 and -0) the first one stays.
  void (*growBox2)(double* lo, double* hi, const double* xy, std::size_t n);
  // BOX3D::grow(x, y, z) for each point, with the same rules.
  void (*growBox3)(double* lo, double* hi, const double* xyz, std::size_t n);
  // Bounds::grow(x, y) for each point of a bounds that is not 3-D: a bound
  // survives only when it is strictly inside the coordinate, so a NaN
  // coordinate replaces both ends of its axis, the next coordinate replaces a
  // NaN bound, and of two equal values the last one stays.
  void (*growBounds2)(double* lo, double* hi, const double* xy, std::size_t n);
};

extern const BoundsKernel boundsPortable;
#if defined(__x86_64__)
extern const BoundsKernel boundsAvx2;
extern const BoundsKernel boundsAvx512;
#endif
#if defined(__aarch64__)
extern const BoundsKernel boundsNeon;
#endif

// Every kernel this processor can run, the portable one first.
std::vector<const BoundsKernel*> boundsSupportedKernels();

// The kernel of this process: the widest one the processor supports, or the
// portable one when the environment variable VELK_PORTABLE is "1".
// Decided once, at the first call.
const BoundsKernel& boundsKernel();

} // namespace velk::detail
