// SPDX-License-Identifier: Apache-2.0
// The AVX-512 kernel of box growth. Built with -mavx512f and run only where
// the processor reports it.

#include "BoundsKernels.hpp"

#include <immintrin.h>

#include "BoundsVector.hpp"

namespace velk::detail {
namespace {

struct Avx512 {
  static constexpr std::size_t width = 8;
  using Vec = __m512d;
  using Flags = __mmask8;
  static constexpr __mmask8 kAll = 0xFF;
  static Vec load(const double* p) { return _mm512_loadu_pd(p); }
  static void store(double* p, Vec v) { _mm512_storeu_pd(p, v); }
  // As in AVX2: the second operand whenever the comparison is false. The
  // zero-masked forms with every lane set are the same instructions; g++ 12
  // warns of the unmasked ones' undefined pass-through operand.
  static Vec pickLess(Vec a, Vec b) { return _mm512_maskz_min_pd(kAll, a, b); }
  static Vec pickGreater(Vec a, Vec b) { return _mm512_maskz_max_pd(kAll, a, b); }
  static Flags noNaN() { return 0; }
  // Each vector against itself, as in AVX2: testing the two together took
  // twice the time from memory.
  static Flags addNaN(Flags f, Vec a, Vec b) {
    return static_cast<Flags>(f | _mm512_cmp_pd_mask(a, a, _CMP_UNORD_Q) |
                              _mm512_cmp_pd_mask(b, b, _CMP_UNORD_Q));
  }
  static bool anyNaN(Flags f) { return f != 0; }
};

} // namespace

const BoundsKernel boundsAvx512 = {"avx512", growBoxVector<Avx512, 2, 4>,
                                   growBoxVector<Avx512, 3, 2>, growBounds2Vector<Avx512, 4>};

} // namespace velk::detail
