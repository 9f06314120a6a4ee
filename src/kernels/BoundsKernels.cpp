// SPDX-License-Identifier: Apache-2.0
// The portable kernel of box growth, which is the per-point rules in a
// loop, and the run-time choice of kernel.

#include "BoundsKernels.hpp"
#include "BoundsScalar.hpp"
#include "Portable.hpp"

namespace velk::detail {
namespace {

const BoundsKernel& chooseKernel() {
  if (portableRequested())
    return boundsPortable;
  return *boundsSupportedKernels().back();
}

} // namespace

const BoundsKernel boundsPortable = {"portable", growBoxScalar<2>, growBoxScalar<3>,
                                     growBounds2Scalar};

std::vector<const BoundsKernel*> boundsSupportedKernels() {
  std::vector<const BoundsKernel*> kernels = {&boundsPortable};
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2"))
    kernels.push_back(&boundsAvx2);
  if (__builtin_cpu_supports("avx512f"))
    kernels.push_back(&boundsAvx512);
#endif
#if defined(__aarch64__)
  // Every aarch64 processor has NEON.
  kernels.push_back(&boundsNeon);
#endif
  return kernels;
}

const BoundsKernel& boundsKernel() {
  static const BoundsKernel& chosen = chooseKernel();
  return chosen;
}

} // namespace velk::detail
