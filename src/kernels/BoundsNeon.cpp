// SPDX-License-Identifier: Apache-2.0
// The NEON kernel of box growth, which every aarch64 processor runs. NEON's
// own minimum and maximum do not fit: they return NaN for a NaN operand and
// order -0 below +0. A compare and a bit select give the exact selection.

#include "BoundsKernels.hpp"

#include <arm_neon.h>

#include "BoundsVector.hpp"

namespace velk::detail {
namespace {

struct Neon {
  static constexpr std::size_t width = 2;
  using Vec = float64x2_t;
  // NEON's maximum, which keeps a NaN from either operand, gathers them.
  using Flags = float64x2_t;
  static Vec load(const double* p) { return vld1q_f64(p); }
  static void store(double* p, Vec v) { vst1q_f64(p, v); }
  static Vec pickLess(Vec a, Vec b) { return vbslq_f64(vcltq_f64(a, b), a, b); }
  static Vec pickGreater(Vec a, Vec b) { return vbslq_f64(vcgtq_f64(a, b), a, b); }
  static Flags noNaN() { return vdupq_n_f64(0); }
  static Flags addNaN(Flags f, Vec a, Vec b) { return vmaxq_f64(f, vmaxq_f64(a, b)); }
  static bool anyNaN(Flags f) { return vminvq_u32(vreinterpretq_u32_u64(vceqq_f64(f, f))) == 0; }
};

} // namespace

const BoundsKernel boundsNeon = {"neon", growBoxVector<Neon, 2, 4>, growBoxVector<Neon, 3, 2>,
                                 growBounds2Vector<Neon, 4>};

} // namespace velk::detail
