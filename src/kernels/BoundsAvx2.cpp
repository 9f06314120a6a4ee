// SPDX-License-Identifier: Apache-2.0
// The AVX2 kernel of box growth. Built with -mavx2 and run only where the
// processor reports it.

#include "BoundsKernels.hpp"

#include <immintrin.h>

#include "BoundsVector.hpp"

namespace velk::detail {
namespace {

struct Avx2 {
  static constexpr std::size_t width = 4;
  using Vec = __m256d;
  using Flags = __m256d;
  static Vec load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, Vec v) { _mm256_storeu_pd(p, v); }
  // minpd and maxpd are defined as these selections: the second operand
  // whenever the comparison is false, NaN and equal zeros included.
  static Vec pickLess(Vec a, Vec b) { return _mm256_min_pd(a, b); }
  static Vec pickGreater(Vec a, Vec b) { return _mm256_max_pd(a, b); }
  static Flags noNaN() { return _mm256_setzero_pd(); }
  // Each vector against itself: an unordered test of the two together is
  // as exact, yet slower on the processor measured.
  static Flags addNaN(Flags f, Vec a, Vec b) {
    return _mm256_or_pd(
        f, _mm256_or_pd(_mm256_cmp_pd(a, a, _CMP_UNORD_Q), _mm256_cmp_pd(b, b, _CMP_UNORD_Q)));
  }
  static bool anyNaN(Flags f) { return _mm256_movemask_pd(f) != 0; }
};

} // namespace

const BoundsKernel boundsAvx2 = {"avx2", growBoxVector<Avx2, 2, 4>, growBoxVector<Avx2, 3, 2>,
                                 growBounds2Vector<Avx2, 4>};

} // namespace velk::detail
