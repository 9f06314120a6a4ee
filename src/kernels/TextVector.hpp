// SPDX-License-Identifier: Apache-2.0
// Private: the vector code of escapeJSON and hexDump, written once over the
// width of a vector and instantiated by each instruction-set file. Internal
// linkage for the reason TextScalar.hpp gives.
#pragma once

#include "TextScalar.hpp"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace velk::detail {
namespace {

// `Simd` gives `width`, the vector type `Vec`, `load` and `store` of
// unaligned vectors, and two bit masks, one bit a byte: `special` for the
// bytes that need an escape and `longEscape` for those among them written
// as "\u00XX".

template <class Simd> std::size_t jsonSizeVector(const char* p, std::size_t n) {
  constexpr std::size_t width = Simd::width;
  const char* const end = p + n;
  std::size_t added = 0;
  // No branch on the masks: in prose an escape turns up every hundred bytes
  // or so, which a predictor cannot learn.
  for (; std::size_t(end - p) >= width; p += width) {
    const typename Simd::Vec x = Simd::load(p);
    added += std::size_t(__builtin_popcountll(Simd::special(x))) +
             4 * std::size_t(__builtin_popcountll(Simd::longEscape(x)));
  }
  return n - std::size_t(end - p) + added + jsonSizeScalar(p, std::size_t(end - p));
}

template <class Simd> char* jsonEscapeVector(const char* p, std::size_t n, char* out) {
  constexpr std::size_t width = Simd::width;
  const char* const end = p + n;
  // Each block is stored whole at once; where it has escapes, the clean runs
  // between them are copied with one more vector store each, read at their
  // start, so the loop needs a second block of input behind the first. Even
  // with a third of the bytes escaped this beats going through the table
  // byte by byte.
  while (std::size_t(end - p) >= 2 * width) {
    const typename Simd::Vec x = Simd::load(p);
    std::uint64_t mask = Simd::special(x);
    Simd::store(out, x);
    if (mask == 0) {
      p += width;
      out += width;
      continue;
    }
    std::size_t done = std::size_t(__builtin_ctzll(mask));
    out = putJsonEscape(out + done, p[done]);
    for (mask &= mask - 1, ++done; mask != 0; mask &= mask - 1) {
      const std::size_t at = std::size_t(__builtin_ctzll(mask));
      // Where escapes are dense most runs are short, and a narrow store
      // costs the store buffer less than a wide one, often split across two
      // cache lines.
      if (at - done <= 8)
        std::memcpy(out, p + done, 8);
      else
        Simd::store(out, Simd::load(p + done));
      out = putJsonEscape(out + (at - done), p[at]);
      done = at + 1;
    }
    Simd::store(out, Simd::load(p + done));
    out += width - done;
    p += width;
  }
  // The last one to two blocks: on from each escape.
  while (std::size_t(end - p) >= width) {
    const typename Simd::Vec x = Simd::load(p);
    Simd::store(out, x);
    const std::uint64_t mask = Simd::special(x);
    if (mask == 0) {
      p += width;
      out += width;
      continue;
    }
    const std::size_t clean = std::size_t(__builtin_ctzll(mask));
    out = putJsonEscape(out + clean, p[clean]);
    p += clean + 1;
  }
  return jsonEscapeScalar(p, std::size_t(end - p), out);
}

#if defined(__AVX2__)
// Two lines a step. The hex digits come from a byte shuffle of each nibble;
// three more shuffles per digit row spread them to their "%02X " places.
// Byte shuffles stay within 16-byte lanes, which is one line each.
inline char* hexLinesAvx2(char* out, const unsigned char* bytes, std::size_t lines,
                          std::uint32_t offset, const char* glyph, bool classic) {
  // Output byte j of the 48 bytes of fields is digit row j % 3 (0 high,
  // 1 low, 2 the space) of byte j / 3.
  alignas(32) static constexpr struct Spread {
    unsigned char high[3][32] = {}, low[3][32] = {}, space[3][32] = {};
    constexpr Spread() {
      for (int j = 0; j < 48; ++j) {
        const int row = j % 3;
        const auto field = static_cast<unsigned char>(j / 3);
        for (int lane = 0; lane < 2; ++lane) {
          high[j / 16][16 * lane + j % 16] = row == 0 ? field : 0x80;
          low[j / 16][16 * lane + j % 16] = row == 1 ? field : 0x80;
          space[j / 16][16 * lane + j % 16] = row == 2 ? ' ' : 0;
        }
      }
    }
  } spread;
  const auto load = [](const unsigned char* p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
  };
  const __m256i digits = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kUpperHexDigits)));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const auto store16 = [](char* at, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
  };
  // The fields, bars and characters after the offset field of one line.
  const auto putRest = [&](char* at, __m128i f0, __m128i f1, __m128i f2, __m128i shown,
                           const unsigned char* line) {
    store16(at, f0);
    store16(at + 16, f1);
    store16(at + 32, f2);
    at[48] = '|';
    if (classic) {
      store16(at + 49, shown);
    } else {
      for (std::size_t i = 0; i < kHexBytesPerLine; ++i)
        at[49 + i] = glyph[line[i]];
    }
    at[65] = '|';
    at[66] = '\n';
    return at + 67;
  };
  // Offset fields of six digits, two at once like the bytes: the offset of
  // each line in dword 0 of its lane, its three low bytes looked up by nibble
  // and spread behind "0x".
  const __m256i lowerDigits = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>("0123456789abcdef")));
  const __m256i offsetHigh =
      _mm256_setr_epi8(-1, -1, 2, -1, 1, -1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, -1,
                       1, -1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i offsetLow =
      _mm256_setr_epi8(-1, -1, -1, 2, -1, 1, -1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2,
                       -1, 1, -1, 0, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i offsetFrame =
      _mm256_setr_epi8('0', 'x', 0, 0, 0, 0, 0, 0, ' ', 0, 0, 0, 0, 0, 0, 0, '0', 'x', 0, 0, 0, 0,
                       0, 0, ' ', 0, 0, 0, 0, 0, 0, 0);
  __m256i offsets =
      _mm256_add_epi32(_mm256_set1_epi32(int(offset)), _mm256_setr_epi32(0, 0, 0, 0, 16, 0, 0, 0));
  std::size_t line = 0;
  for (; lines - line >= 2; line += 2, bytes += 2 * kHexBytesPerLine) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i high =
        _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    const __m256i low = _mm256_shuffle_epi8(digits, _mm256_and_si256(v, nibble));
    // Named, not an array: an array of vectors goes through the stack.
    const auto fieldsOf = [&](int k) {
      return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(high, load(spread.high[k])),
                                             _mm256_shuffle_epi8(low, load(spread.low[k]))),
                             load(spread.space[k]));
    };
    const __m256i fields0 = fieldsOf(0), fields1 = fieldsOf(1), fields2 = fieldsOf(2);
    // 0x20 to 0x7E; as signed bytes everything from 0x80 up is negative.
    const __m256i printable = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(0x1F)),
                                               _mm256_cmpgt_epi8(_mm256_set1_epi8(0x7F), v));
    const __m256i shown = _mm256_blendv_epi8(_mm256_set1_epi8('.'), v, printable);
    const __m256i offsetChars = _mm256_or_si256(
        _mm256_or_si256(
            _mm256_shuffle_epi8(
                _mm256_shuffle_epi8(lowerDigits,
                                    _mm256_and_si256(_mm256_srli_epi16(offsets, 4), nibble)),
                offsetHigh),
            _mm256_shuffle_epi8(_mm256_shuffle_epi8(lowerDigits, _mm256_and_si256(offsets, nibble)),
                                offsetLow)),
        offsetFrame);
    offsets = _mm256_add_epi32(offsets, _mm256_set1_epi32(2 * kHexBytesPerLine));
    const bool sixDigits = offset <= 0x1000000u - 2 * kHexBytesPerLine;
    if (sixDigits) {
      store16(out, _mm256_castsi256_si128(offsetChars));
      out += 9;
    } else {
      out = putHexOffset(out, offset);
    }
    out = putRest(out, _mm256_castsi256_si128(fields0), _mm256_castsi256_si128(fields1),
                  _mm256_castsi256_si128(fields2), _mm256_castsi256_si128(shown), bytes);
    offset += kHexBytesPerLine;
    if (sixDigits) {
      store16(out, _mm256_extracti128_si256(offsetChars, 1));
      out += 9;
    } else {
      out = putHexOffset(out, offset);
    }
    out = putRest(out, _mm256_extracti128_si256(fields0, 1), _mm256_extracti128_si256(fields1, 1),
                  _mm256_extracti128_si256(fields2, 1), _mm256_extracti128_si256(shown, 1),
                  bytes + kHexBytesPerLine);
    offset += kHexBytesPerLine;
  }
  if (line < lines)
    out = putHexLine(out, bytes, kHexBytesPerLine, offset, glyph);
  return out;
}
#endif

} // namespace
} // namespace velk::detail
