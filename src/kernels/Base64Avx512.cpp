// SPDX-License-Identifier: Apache-2.0
// The AVX-512 Base64 kernel: 48 bytes become 64 characters per step and back.
// It needs the byte permutes of AVX-512 VBMI, which look up a whole 64-entry
// alphabet in one instruction. Built with -mavx512f -mavx512bw -mavx512vbmi and
// run only where the processor reports all three.

#include "Base64Kernels.hpp"

#include <immintrin.h>

#include <array>
#include <cstdint>

namespace velk::detail {
namespace {

using ByteTable = std::array<unsigned char, 64>;

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr ByteTable makeEncodeTable() {
  ByteTable table{};
  for (std::size_t i = 0; i < table.size(); ++i)
    table[i] = static_cast<unsigned char>(alphabet[i]);
  return table;
}

// Group g (input bytes 3g..3g+2) goes to 32-bit lane g as b1 b0 b2 b1.
constexpr ByteTable makeArrangeTable() {
  ByteTable table{};
  for (std::size_t g = 0; g < 16; ++g) {
    table[4 * g] = static_cast<unsigned char>(3 * g + 1);
    table[4 * g + 1] = static_cast<unsigned char>(3 * g);
    table[4 * g + 2] = static_cast<unsigned char>(3 * g + 2);
    table[4 * g + 3] = static_cast<unsigned char>(3 * g + 1);
  }
  return table;
}

// Values of the ASCII bytes 0..127 (64 per table); 0x80 marks a byte outside
// the alphabet.
constexpr ByteTable makeDecodeTable(unsigned first) {
  ByteTable table{};
  for (auto& value : table)
    value = 0x80;
  for (unsigned value = 0; value < 64; ++value) {
    const auto c = static_cast<unsigned char>(alphabet[value]);
    if (c >= first && c < first + 64)
      table[c - first] = static_cast<unsigned char>(value);
  }
  return table;
}

// Output byte k of a block comes from byte 2 - k % 3 of 32-bit lane k / 3.
constexpr ByteTable makePackTable() {
  ByteTable table{};
  for (std::size_t k = 0; k < 48; ++k)
    table[k] = static_cast<unsigned char>(4 * (k / 3) + 2 - k % 3);
  return table;
}

constexpr ByteTable encodeTable = makeEncodeTable();
constexpr ByteTable arrangeTable = makeArrangeTable();
constexpr ByteTable decodeLow = makeDecodeTable(0);
constexpr ByteTable decodeHigh = makeDecodeTable(64);
constexpr ByteTable packTable = makePackTable();

inline __m512i load(const ByteTable& table) { return _mm512_loadu_si512(table.data()); }

inline __mmask64 lowBits(std::size_t count) {
  return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}

// The all-lanes forms of these two instructions leave their pass-through
// operand undefined, which GCC 12 reports as use of an uninitialised value;
// the zero-masking forms with every lane selected are the same instruction.
inline __m512i permuteBytes(__m512i index, __m512i table) {
  return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, index, table);
}
inline __m512i multishift(__m512i shifts, __m512i words) {
  return _mm512_maskz_multishift_epi64_epi8(~__mmask64{0}, shifts, words);
}

struct Encoder {
  __m512i arrange = load(arrangeTable);
  __m512i characters = load(encodeTable);
  // The bit offsets of the four fields of each lane, for both lanes of a
  // 64-bit word: 10, 4, 22, 16 and 32 more.
  __m512i shifts = _mm512_set1_epi64(0x3036242a1016040a);

  // `bytes` holds up to 16 groups in its low 48 bytes.
  __m512i operator()(__m512i bytes) const {
    const __m512i lanes = permuteBytes(arrange, bytes);
    // The lookup reads only the low six bits of each field.
    return permuteBytes(multishift(shifts, lanes), characters);
  }
};

std::size_t encodeAvx512(const unsigned char* in, std::size_t n, char* out) {
  const Encoder encode;
  const __mmask64 block = lowBits(48);
  std::size_t i = 0;
  for (; n - i >= 64; i += 48, out += 64)
    _mm512_storeu_si512(out, encode(_mm512_loadu_si512(in + i)));
  for (; n - i >= 48; i += 48, out += 64)
    _mm512_storeu_si512(out, encode(_mm512_maskz_loadu_epi8(block, in + i)));
  if (const std::size_t groups = (n - i) / 3; groups != 0) {
    const __m512i chars = encode(_mm512_maskz_loadu_epi8(lowBits(3 * groups), in + i));
    _mm512_mask_storeu_epi8(out, lowBits(4 * groups), chars);
    i += 3 * groups;
  }
  return i;
}

std::size_t validPrefixAvx512(const char* text, std::size_t n) {
  const __m512i low = load(decodeLow);
  const __m512i high = load(decodeHigh);
  // Bytes from 0x80 up are looked up by their low seven bits, so their own
  // high bit is added to the verdict.
  const auto invalid = [&](__m512i chars) {
    return _mm512_movepi8_mask(_mm512_or_si512(_mm512_permutex2var_epi8(low, chars, high), chars));
  };
  std::size_t i = 0;
  for (; n - i >= 128; i += 128) {
    const __mmask64 a = invalid(_mm512_loadu_si512(text + i));
    const __mmask64 b = invalid(_mm512_loadu_si512(text + i + 64));
    if ((a | b) != 0)
      return i + static_cast<std::size_t>(a != 0 ? __builtin_ctzll(a) : 64 + __builtin_ctzll(b));
  }
  for (; i < n; i += 64) {
    const __mmask64 present = lowBits(n - i);
    if (const __mmask64 a = invalid(_mm512_maskz_loadu_epi8(present, text + i)) & present; a != 0)
      return i + static_cast<std::size_t>(__builtin_ctzll(a));
  }
  return n;
}

struct Decoder {
  __m512i low = load(decodeLow);
  __m512i high = load(decodeHigh);
  __m512i pack = load(packTable);

  // 64 alphabet characters to 48 bytes in the low part of the result.
  __m512i operator()(__m512i chars) const {
    return pack3(_mm512_permutex2var_epi8(low, chars, high));
  }
  // The same from the 6-bit values of the characters.
  __m512i pack3(__m512i values) const {
    const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
    const __m512i groups = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
    return permuteBytes(pack, groups);
  }
};

std::size_t decodeAvx512(const char* in, std::size_t n, unsigned char* out) {
  const Decoder decode;
  std::size_t i = 0;
  // A full 64-byte store is safe while at least 128 characters remain.
  for (; n - i >= 128; i += 64, out += 48)
    _mm512_storeu_si512(out, decode(_mm512_loadu_si512(in + i)));
  for (; n - i >= 64; i += 64, out += 48)
    _mm512_mask_storeu_epi8(out, lowBits(48), decode(_mm512_loadu_si512(in + i)));
  if (const std::size_t groups = (n - i) / 4; groups != 0) {
    const __m512i bytes = decode(_mm512_maskz_loadu_epi8(lowBits(4 * groups), in + i));
    _mm512_mask_storeu_epi8(out, lowBits(3 * groups), bytes);
    i += 4 * groups;
  }
  return i;
}

// The scan folded into the decoding: the lookup that gives the values also
// marks every byte outside the alphabet, so the check of a block is one OR
// and one mask, and the text is read once. `out` holds 3 * n / 4 + 8 bytes,
// so a whole 64-byte store fits while 128 characters remain; the block
// with a character outside the alphabet, and the last ones, go the two-pass
// way.
std::size_t decodePrefixAvx512(const char* in, std::size_t n, unsigned char* out) {
  const Decoder decode;
  std::size_t i = 0;
  for (; n - i >= 128; i += 64, out += 48) {
    const __m512i chars = _mm512_loadu_si512(in + i);
    const __m512i values = _mm512_permutex2var_epi8(decode.low, chars, decode.high);
    if (_mm512_movepi8_mask(_mm512_or_si512(values, chars)) != 0)
      break;
    _mm512_storeu_si512(out, decode.pack3(values));
  }
  const std::size_t valid = validPrefixAvx512(in + i, n - i);
  const std::size_t done = decodeAvx512(in + i, valid, out);
  base64Portable.decode(in + i + done, valid - done, out + done / 4 * 3);
  return i + valid;
}

} // namespace

const Base64Kernel base64Avx512 = {"avx512vbmi", encodeAvx512, validPrefixAvx512, decodeAvx512,
                                   decodePrefixAvx512};

} // namespace velk::detail
