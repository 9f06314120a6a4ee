// SPDX-License-Identifier: Apache-2.0
// The AVX2 kernel of escapeJSON and hexDump. Built with -mavx2 (and the bit
// instructions that come with it) and run only where the processor reports
// them.

#include "TextKernels.hpp"
#include "TextVector.hpp"

namespace velk::detail {
namespace {

struct Avx2 {
  static constexpr std::size_t width = 32;
  using Vec = __m256i;
  static Vec load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(char* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static Vec control(Vec x) {
    return _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(0x1F)), x);
  }
  static std::uint64_t bits(Vec v) { return std::uint32_t(_mm256_movemask_epi8(v)); }
  static std::uint64_t special(Vec x) {
    return bits(
        _mm256_or_si256(control(x), _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('"')),
                                                    _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\\')))));
  }
  static std::uint64_t longEscape(Vec x) {
    const Vec shortControl =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('\t')),
                                        _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\n'))),
                        _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('\f')),
                                        _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\r'))));
    return bits(_mm256_andnot_si256(shortControl, control(x)));
  }
};

} // namespace

const TextKernel textAvx2 = {"avx2", jsonSizeVector<Avx2>, true, jsonEscapeVector<Avx2>,
                             hexLinesAvx2};

} // namespace velk::detail
