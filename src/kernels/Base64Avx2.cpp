// SPDX-License-Identifier: Apache-2.0
// The AVX2 Base64 kernel: 24 bytes become 32 characters per step and back.
// Built with -mavx2 and run only where the processor reports AVX2.

#include "Base64Kernels.hpp"

#include <immintrin.h>

#include <cstdint>

namespace velk::detail {
namespace {

// Each 32-bit lane holds one 3-byte group as b1 b0 b2 b1, so that its four
// 6-bit fields sit at fixed bit positions; the multiplications move them to
// the bottom of the four bytes.
inline __m256i encodeFields(__m256i arranged) {
  const __m256i first = _mm256_mulhi_epu16(
      _mm256_and_si256(arranged, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
  const __m256i second = _mm256_mullo_epi16(
      _mm256_and_si256(arranged, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
  return _mm256_or_si256(first, second);
}

// 6-bit values to characters: each value gets the offset of its range
// (A-Z, a-z, 0-9, "+", "/"), chosen by a 16-entry table lookup.
// The range is 0 for A-Z, 1 for a-z, 2 to 11 for the digits, 12 for "+"
// and 13 for "/": values from 52 up count from 1 past 51, and every value
// from 26 up one more, which the all-ones of the comparison subtracts.
inline __m256i encodeCharacters(__m256i values) {
  const __m256i range = _mm256_sub_epi8(_mm256_subs_epu8(values, _mm256_set1_epi8(51)),
                                        _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
  const __m256i offsets =
      _mm256_setr_epi8('A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                       '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 0, 0, 'A',
                       'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                       '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 0, 0);
  return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));
}

// The low lane takes its groups from bytes 4..15 and the high lane from bytes
// 0..11, which is how a load 4 bytes before the input lines up.
inline __m256i arrangeGroups(__m256i loaded) {
  return _mm256_shuffle_epi8(loaded, _mm256_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14,
                                                      13, 15, 14, 1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8,
                                                      7, 10, 9, 11, 10));
}

std::size_t encodeAvx2(const unsigned char* in, std::size_t n, char* out) {
  if (n < 32)
    return 0;
  // Stores that straddle two cache lines cost two: where the result starts
  // half way into 32 bytes, as the allocator's 16-byte alignment leaves it,
  // twelve bytes by the portable code line the stores up.
  std::size_t lead = 0;
  if ((reinterpret_cast<std::uintptr_t>(out) & 31) == 16 && n >= 44) {
    base64Portable.encode(in, 12, out);
    lead = 12;
    in += 12;
    n -= 12;
    out += 16;
  }
  // The first step cannot read before the input, so it moves its dwords into
  // the positions the later loads have.
  __m256i loaded =
      _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)),
                                  _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      encodeCharacters(encodeFields(arrangeGroups(loaded))));
  std::size_t i = 24;
  out += 32;
  for (; n - i >= 28; i += 24, out += 32) {
    loaded = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i - 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        encodeCharacters(encodeFields(arrangeGroups(loaded))));
  }
  return lead + i;
}

// The high and low nibble of each byte pick a set of character classes; the
// byte is an alphabet character when the two sets have nothing in common.
inline std::uint32_t invalidMask(__m256i chars) {
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i highNibbles = _mm256_and_si256(_mm256_srli_epi16(chars, 4), nibble);
  const __m256i lowNibbles = _mm256_and_si256(chars, nibble);
  const __m256i byLow =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1a, 0x1b,
                       0x1b, 0x1b, 0x1a, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1a, 0x1b, 0x1b, 0x1b, 0x1a);
  const __m256i byHigh =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i invalid = _mm256_and_si256(_mm256_shuffle_epi8(byLow, lowNibbles),
                                           _mm256_shuffle_epi8(byHigh, highNibbles));
  return ~static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(invalid, _mm256_setzero_si256())));
}

std::size_t validPrefixAvx2(const char* text, std::size_t n) {
  std::size_t i = 0;
  for (; n - i >= 64; i += 64) {
    const std::uint32_t a =
        invalidMask(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i)));
    const std::uint32_t b =
        invalidMask(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + 32)));
    if ((a | b) != 0)
      return i + (a != 0 ? __builtin_ctz(a) : 32 + __builtin_ctz(b));
  }
  if (n - i >= 32) {
    const std::uint32_t a =
        invalidMask(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i)));
    if (a != 0)
      return i + __builtin_ctz(a);
    i += 32;
  }
  return i + base64Portable.validPrefix(text + i, n - i);
}

// Alphabet characters to their 6-bit values, then four values to three bytes
// in each 32-bit lane, packed to the low 24 bytes of the register.
inline __m256i decodeBlock(__m256i chars) {
  const __m256i highNibbles = _mm256_and_si256(_mm256_srli_epi16(chars, 4), _mm256_set1_epi8(0x0f));
  // Indexed by the high nibble, with "/" moved to the otherwise unused index 1.
  const __m256i offsets =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i isSlash = _mm256_cmpeq_epi8(chars, _mm256_set1_epi8('/'));
  const __m256i values =
      _mm256_add_epi8(chars, _mm256_shuffle_epi8(offsets, _mm256_add_epi8(highNibbles, isSlash)));
  const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
  const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  const __m256i bytes = _mm256_shuffle_epi8(
      groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6,
                               5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

std::size_t decodeAvx2(const char* in, std::size_t n, unsigned char* out) {
  std::size_t i = 0;
  // A full 32-byte store is safe while at least 64 characters remain: their
  // 48 bytes are still to come.
  for (; n - i >= 64; i += 32, out += 24)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        decodeBlock(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i))));
  if (n - i >= 32) {
    const __m256i bytes = decodeBlock(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(bytes, 1));
    i += 32;
  }
  return i;
}

// The scan folded into the decoding, so the text is read once: 64
// characters a step are decoded and stored before their check, and a step
// with a character outside the alphabet is done again by the portable code,
// over what it wrote. `out` holds 3 * n / 4 + 8 bytes, so each 32-byte store
// of 24 new bytes fits while 32 characters remain.
std::size_t decodePrefixAvx2(const char* in, std::size_t n, unsigned char* out) {
  std::size_t i = 0;
  for (; n - i >= 64; i += 64, out += 48) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), decodeBlock(a));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 24), decodeBlock(b));
    if ((invalidMask(a) | invalidMask(b)) != 0)
      break;
  }
  return i + base64Portable.decodePrefix(in + i, n - i, out);
}

} // namespace

const Base64Kernel base64Avx2 = {"avx2", encodeAvx2, validPrefixAvx2, decodeAvx2, decodePrefixAvx2};

} // namespace velk::detail
