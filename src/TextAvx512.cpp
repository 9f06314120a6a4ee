// The AVX-512 kernel of escapeJSON: 64 bytes a step and masks straight from
// the comparisons. Its hex dump is the AVX2 one, since the dump is bound by
// its stores, not by the width of its shuffles. Built with -mavx512f
// -mavx512bw and run only where the processor reports them.

#include "TextKernels.hpp"
#include "TextVector.hpp"

namespace velk::detail {
namespace {

struct Avx512 {
  static constexpr std::size_t width = 64;
  using Vec = __m512i;
  static Vec load(const char* p) { return _mm512_loadu_si512(p); }
  static void store(char* p, Vec v) { _mm512_storeu_si512(p, v); }
  static std::uint64_t special(Vec x) {
    return _mm512_cmple_epu8_mask(x, _mm512_set1_epi8(0x1F)) | _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('"')) |
           _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\\'));
  }
  static std::uint64_t longEscape(Vec x) {
    const __mmask64 shortControl =
        _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\t')) | _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\n')) |
        _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\f')) | _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\r'));
    return _mm512_cmple_epu8_mask(x, _mm512_set1_epi8(0x1F)) & ~shortControl;
  }
};

} // namespace

const TextKernel textAvx512 = {"avx512", jsonSizeVector<Avx512>, jsonEscapeVector<Avx512>, hexLinesAvx2};

} // namespace velk::detail
