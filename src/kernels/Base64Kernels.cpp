// SPDX-License-Identifier: Apache-2.0
// The portable Base64 kernel, the run-time choice of kernel, and the encoder
// and decoder that size their result once and let a kernel fill it.

#include "Base64Kernels.hpp"
#include "Overwrite.hpp"
#include "Portable.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace velk::detail {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value, so that six input bytes become
// eight characters with four lookups and four two-byte copies.
struct PairTable {
  char pairs[4096][2];
};
constexpr PairTable makePairTable() {
  PairTable table{};
  for (std::size_t i = 0; i < 4096; ++i) {
    table.pairs[i][0] = alphabet[i >> 6];
    table.pairs[i][1] = alphabet[i & 63];
  }
  return table;
}
constexpr PairTable pairTable = makePairTable();

// Set in a looked-up group where one of its characters is not in the
// alphabet; the 24 bits of a group never reach it.
constexpr std::uint32_t kNotAlphabet = 0x80000000u;

// The value of each alphabet character shifted to its place in a 24-bit group
// (`shift` 18, 12, 6 or 0), and kNotAlphabet for every other byte.
constexpr std::array<std::uint32_t, 256> makeDecodeTable(unsigned shift) {
  std::array<std::uint32_t, 256> table{};
  for (auto& entry : table)
    entry = kNotAlphabet;
  for (std::uint32_t value = 0; value < 64; ++value)
    table[static_cast<unsigned char>(alphabet[value])] = value << shift;
  return table;
}
constexpr std::array<std::uint32_t, 256> decode0 = makeDecodeTable(18);
constexpr std::array<std::uint32_t, 256> decode1 = makeDecodeTable(12);
constexpr std::array<std::uint32_t, 256> decode2 = makeDecodeTable(6);
constexpr std::array<std::uint32_t, 256> decode3 = makeDecodeTable(0);

// Whole 64-bit words in a fixed byte order, whatever the machine's.
constexpr bool littleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Two characters read as one 16-bit number in the machine's byte order.
constexpr unsigned pairIndex(unsigned char first, unsigned char second) {
  return littleEndian ? first | unsigned{second} << 8 : unsigned{first} << 8 | second;
}

// The twelve bits of every pair of characters, indexed by the pair read as
// one 16-bit number, and -1 where either is not in the alphabet. Of its
// 128 KiB only the rows and columns of alphabet characters are ever read,
// 12 KiB that stay in the first-level cache; one load of the text and one of
// the table per two characters is what makes the decoder fast without vector
// instructions. Entries are widened with their sign, so four pairs shifted
// together into one word leave it negative exactly when one of them is -1,
// and the check of eight characters is the sign of the word they make.
struct PairDecodeTable {
  std::int16_t bits[65536];
};
constexpr PairDecodeTable makePairDecodeTable() {
  int value[256] = {};
  for (int& v : value)
    v = -1;
  for (int v = 0; v < 64; ++v)
    value[static_cast<unsigned char>(alphabet[v])] = v;
  PairDecodeTable table{};
  for (unsigned first = 0; first < 256; ++first)
    for (unsigned second = 0; second < 256; ++second)
      table.bits[pairIndex(static_cast<unsigned char>(first), static_cast<unsigned char>(second))] =
          value[first] < 0 || value[second] < 0
              ? std::int16_t{-1}
              : static_cast<std::int16_t>(value[first] << 6 | value[second]);
  return table;
}
constexpr PairDecodeTable pairDecodeTable = makePairDecodeTable();

inline std::uint64_t pairBits(const unsigned char* p) {
  std::uint16_t index;
  std::memcpy(&index, p, sizeof index);
  return static_cast<std::uint64_t>(std::int64_t{pairDecodeTable.bits[index]});
}

// The 48 bits of eight characters in the low bits of the result, first
// character highest, and the top bit set when one of them is not in the
// alphabet.
inline std::uint64_t eightBits(const unsigned char* p) {
  return ((pairBits(p) << 12 | pairBits(p + 2)) << 12 | pairBits(p + 4)) << 12 | pairBits(p + 6);
}
inline bool anyNotAlphabet(std::uint64_t bits) { return (bits >> 63) != 0; }

inline std::uint64_t loadBigEndian(const void* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return littleEndian ? __builtin_bswap64(v) : v;
}
inline void storeBigEndian(void* p, std::uint64_t v) {
  v = littleEndian ? __builtin_bswap64(v) : v;
  std::memcpy(p, &v, sizeof v);
}

inline void encodeSixBytes(std::uint64_t bigEndian, char* out) {
  std::memcpy(out, pairTable.pairs[bigEndian >> 52], 2);
  std::memcpy(out + 2, pairTable.pairs[(bigEndian >> 40) & 0xfff], 2);
  std::memcpy(out + 4, pairTable.pairs[(bigEndian >> 28) & 0xfff], 2);
  std::memcpy(out + 6, pairTable.pairs[(bigEndian >> 16) & 0xfff], 2);
}

std::size_t encodePortable(const unsigned char* in, std::size_t n, char* out) {
  std::size_t i = 0;
  // Eight bytes are read for every six used, so the last load must fit. Four
  // loads a step, against a bound computed once, keep the loop's own
  // operations to a few per 24 bytes: the encoder is bound by how many it
  // issues.
  if (n >= 26) {
    const std::size_t lastStep = n - 26;
    for (; i <= lastStep; i += 24, out += 32) {
      encodeSixBytes(loadBigEndian(in + i), out);
      encodeSixBytes(loadBigEndian(in + i + 6), out + 8);
      encodeSixBytes(loadBigEndian(in + i + 12), out + 16);
      encodeSixBytes(loadBigEndian(in + i + 18), out + 24);
    }
  }
  for (; n - i >= 8; i += 6, out += 8)
    encodeSixBytes(loadBigEndian(in + i), out);
  for (; n - i >= 3; i += 3, out += 4) {
    const std::uint32_t group =
        std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
    out[0] = alphabet[group >> 18];
    out[1] = alphabet[(group >> 12) & 63];
    out[2] = alphabet[(group >> 6) & 63];
    out[3] = alphabet[group & 63];
  }
  if (n - i == 1) {
    out[0] = alphabet[in[i] >> 2];
    out[1] = alphabet[(in[i] & 3) << 4];
    out[2] = '=';
    out[3] = '=';
  } else if (n - i == 2) {
    out[0] = alphabet[in[i] >> 2];
    out[1] = alphabet[(in[i] & 3) << 4 | in[i + 1] >> 4];
    out[2] = alphabet[(in[i + 1] & 15) << 2];
    out[3] = '=';
  }
  return n;
}

// Plain comparisons of signed bytes (every byte from 0x80 up is negative and
// fails them all), combined without branches so that compilers vectorise the
// block test with whatever vector unit the target has.
constexpr bool isAlphabet(signed char c) {
  const signed char folded = static_cast<signed char>(c | 0x20);
  return ((folded >= 'a') & (folded <= 'z')) | ((c >= '0') & (c <= '9')) | (c == '+') | (c == '/');
}

inline bool blockIsValid(const char* block) {
  constexpr std::size_t size = 64;
  unsigned char invalid = 0;
  for (std::size_t j = 0; j < size; ++j)
    invalid |= static_cast<unsigned char>(!isAlphabet(static_cast<signed char>(block[j])));
  return invalid == 0;
}

std::size_t validPrefixPortable(const char* text, std::size_t n) {
  std::size_t i = 0;
  while (n - i >= 64 && blockIsValid(text + i))
    i += 64;
  for (; i < n; ++i)
    if (!isAlphabet(static_cast<signed char>(text[i])))
      return i;
  return n;
}

inline std::uint32_t decodeGroup(const unsigned char* p) {
  return decode0[p[0]] | decode1[p[1]] | decode2[p[2]] | decode3[p[3]];
}

std::size_t decodePortable(const char* text, std::size_t n, unsigned char* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  // Each step stores eight bytes of which six are new; the other two are
  // overwritten by the next step, and must lie inside `out`.
  for (; n - i >= 16; i += 8, out += 6)
    storeBigEndian(out, std::uint64_t{decodeGroup(in + i)} << 40 |
                            std::uint64_t{decodeGroup(in + i + 4)} << 16);
  for (; n - i >= 4; i += 4, out += 3) {
    const std::uint32_t group = decodeGroup(in + i);
    out[0] = static_cast<unsigned char>(group >> 16);
    out[1] = static_cast<unsigned char>(group >> 8);
    out[2] = static_cast<unsigned char>(group);
  }
  if (n - i >= 2) {
    const std::uint32_t group =
        decode0[in[i]] | decode1[in[i + 1]] | (n - i == 3 ? decode2[in[i + 2]] : 0);
    out[0] = static_cast<unsigned char>(group >> 16);
    if (n - i == 3)
      out[1] = static_cast<unsigned char>(group >> 8);
  }
  return n;
}

// The scan folded into the decoding: the table flags every byte outside the
// alphabet, so checking a group costs one test of the bits already looked
// up, and the text is read once.
std::size_t decodePrefixPortable(const char* text, std::size_t n, unsigned char* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  // Thirty-two characters a step, stored before they are checked: a step
  // with a character outside the alphabet is done again below, one group at
  // a time, over what it wrote. Each store is of eight bytes of which six
  // are new, all inside `out`, which has room past the end.
  for (; n - i >= 32; i += 32, out += 24) {
    const std::uint64_t a = eightBits(in + i), b = eightBits(in + i + 8);
    const std::uint64_t c = eightBits(in + i + 16), d = eightBits(in + i + 24);
    storeBigEndian(out, a << 16);
    storeBigEndian(out + 6, b << 16);
    storeBigEndian(out + 12, c << 16);
    storeBigEndian(out + 18, d << 16);
    if (anyNotAlphabet(a | b | c | d))
      break;
  }
  for (; n - i >= 4; i += 4, out += 3) {
    const std::uint32_t group = decodeGroup(in + i);
    if ((group & kNotAlphabet) != 0)
      break;
    out[0] = static_cast<unsigned char>(group >> 16);
    out[1] = static_cast<unsigned char>(group >> 8);
    out[2] = static_cast<unsigned char>(group);
  }
  // At most three alphabet characters are left before the end of the run.
  std::size_t k = 0;
  while (k < 3 && i + k < n && (decode3[in[i + k]] & kNotAlphabet) == 0)
    ++k;
  decodePortable(text + i, k, out);
  return i + k;
}

const Base64Kernel& chooseKernel() {
  if (portableRequested())
    return base64Portable;
  return *base64SupportedKernels().back();
}

} // namespace

const Base64Kernel base64Portable = {"portable", encodePortable, validPrefixPortable,
                                     decodePortable, decodePrefixPortable};

std::vector<const Base64Kernel*> base64SupportedKernels() {
  std::vector<const Base64Kernel*> kernels = {&base64Portable};
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2"))
    kernels.push_back(&base64Avx2);
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi"))
    kernels.push_back(&base64Avx512);
#endif
#if defined(__aarch64__)
  // Every aarch64 processor has NEON.
  kernels.push_back(&base64Neon);
#endif
  return kernels;
}

const Base64Kernel& base64Kernel() {
  static const Base64Kernel& chosen = chooseKernel();
  return chosen;
}

std::string base64Encode(const Base64Kernel& kernel, const unsigned char* data, std::size_t count) {
  if (count == 0)
    return {};
  std::string text;
  const std::size_t size = 4 * ((count + 2) / 3);
  overwrite(text, size, [&](char* out) {
    const std::size_t done = kernel.encode(data, count, out);
    encodePortable(data + done, count - done, out + done / 3 * 4);
    return size;
  });
  return text;
}

std::size_t base64EncodedSize(std::size_t count) {
  const std::size_t groups = count / 3 + (count % 3 != 0);
  return groups > SIZE_MAX / 4 ? SIZE_MAX : 4 * groups;
}

namespace {

// A partial group of k characters carries k - 1 bytes.
constexpr std::size_t decodedLength(std::size_t characters) {
  return characters / 4 * 3 + characters % 4 * 3 / 4;
}

} // namespace

std::size_t base64DecodedBound(std::size_t length) { return decodedLength(length); }

std::size_t base64EncodeTo(const Base64Kernel& kernel, const unsigned char* data, std::size_t count,
                           char* out) {
  if (count == 0)
    return 0;
  const std::size_t done = kernel.encode(data, count, out);
  encodePortable(data + done, count - done, out + done / 3 * 4);
  return base64EncodedSize(count);
}

std::size_t base64DecodeTo(const Base64Kernel& kernel, const char* text, std::size_t length,
                           unsigned char* out) {
  if (length == 0)
    return 0;
  if (kernel.decodePrefix == nullptr) {
    const std::size_t valid = kernel.validPrefix(text, length);
    const std::size_t done = kernel.decode(text, valid, out);
    decodePortable(text + done, valid - done, out + done / 4 * 3);
    return decodedLength(valid);
  }
  // The one-pass kernels store up to eight bytes past what they decode,
  // which the caller's memory need not have room for: they decode in place
  // all but the last three groups and a partial one (3 * direct / 4 + 8
  // stays below the bound), and those through a buffer of their own.
  std::size_t direct = 0;
  if (length >= 16) {
    direct = length / 4 * 4 - 12;
    const std::size_t valid = kernel.decodePrefix(text, direct, out);
    if (valid < direct)
      return decodedLength(valid);
  }
  unsigned char last[3 * 15 / 4 + 8];
  const std::size_t tail = decodedLength(kernel.decodePrefix(text + direct, length - direct, last));
  // A bound of 0 ("Q") lets the caller pass no buffer at all.
  if (tail != 0)
    std::memcpy(out + direct / 4 * 3, last, tail);
  return direct / 4 * 3 + tail;
}

void base64EncodeAppend(const Base64Kernel& kernel, const unsigned char* data, std::size_t count,
                        std::string& to) {
  const std::size_t size = base64EncodedSize(count);
  if (size > to.max_size() - to.size())
    throw std::length_error("base64_encode_append");
  const std::size_t before = to.size();
  overwrite(to, before + size,
            [&](char* out) { return before + base64EncodeTo(kernel, data, count, out + before); });
}

void base64DecodeAppend(const Base64Kernel& kernel, const char* text, std::size_t length,
                        std::string& to) {
  const std::size_t bound = base64DecodedBound(length);
  if (bound > to.max_size() - to.size())
    throw std::length_error("base64_decode_append");
  const std::size_t before = to.size();
  overwrite(to, before + bound, [&](char* out) {
    return before +
           base64DecodeTo(kernel, text, length, reinterpret_cast<unsigned char*>(out + before));
  });
}

std::vector<unsigned char> base64Decode(const Base64Kernel& kernel, const char* text,
                                        std::size_t length) {
  if (kernel.decodePrefix != nullptr) {
    // Sized for the whole text, cut to the run that turns out valid.
    std::vector<unsigned char> bytes(length / 4 * 3 + 8);
    const std::size_t valid = kernel.decodePrefix(text, length, bytes.data());
    bytes.resize(valid / 4 * 3 + valid % 4 * 3 / 4);
    // Text that stops early should not leave its caller the whole guess.
    if (bytes.capacity() > 2 * bytes.size() + 64)
      bytes.shrink_to_fit();
    return bytes;
  }
  const std::size_t valid = kernel.validPrefix(text, length);
  // A partial group of k characters carries k - 1 bytes.
  std::vector<unsigned char> bytes(valid / 4 * 3 + valid % 4 * 3 / 4);
  if (bytes.empty())
    return bytes;
  const std::size_t done = kernel.decode(text, valid, bytes.data());
  decodePortable(text + done, valid - done, bytes.data() + done / 4 * 3);
  return bytes;
}

} // namespace velk::detail
