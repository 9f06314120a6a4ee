// The portable Base64 kernel, the run-time choice of kernel, and the encoder
// and decoder that size their result once and let a kernel fill it.

#include "Base64Kernels.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace velk::detail {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two characters per 12 bits of input, the first in the high byte, so that
// six input bytes become eight characters with four lookups.
constexpr std::array<std::uint16_t, 4096> makePairTable() {
  std::array<std::uint16_t, 4096> table{};
  for (std::size_t i = 0; i < table.size(); ++i)
    table[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(alphabet[i >> 6]) << 8 |
                                          static_cast<unsigned char>(alphabet[i & 63]));
  return table;
}
constexpr std::array<std::uint16_t, 4096> pairTable = makePairTable();

// The value of each alphabet character shifted to its place in a 24-bit group
// (`shift` 18, 12, 6 or 0); other bytes are never looked up.
constexpr std::array<std::uint32_t, 256> makeDecodeTable(unsigned shift) {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t value = 0; value < 64; ++value)
    table[static_cast<unsigned char>(alphabet[value])] = value << shift;
  return table;
}
constexpr std::array<std::uint32_t, 256> decode0 = makeDecodeTable(18);
constexpr std::array<std::uint32_t, 256> decode1 = makeDecodeTable(12);
constexpr std::array<std::uint32_t, 256> decode2 = makeDecodeTable(6);
constexpr std::array<std::uint32_t, 256> decode3 = makeDecodeTable(0);

// Written byte by byte so that the code does not depend on the byte order;
// compilers turn both into one load or store and a byte swap.
inline std::uint64_t loadBigEndian(const unsigned char* p) {
  return std::uint64_t{p[0]} << 56 | std::uint64_t{p[1]} << 48 | std::uint64_t{p[2]} << 40 |
         std::uint64_t{p[3]} << 32 | std::uint64_t{p[4]} << 24 | std::uint64_t{p[5]} << 16 |
         std::uint64_t{p[6]} << 8 | std::uint64_t{p[7]};
}
inline std::uint64_t loadLittleEndian(const char* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  return std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8 | std::uint64_t{p[2]} << 16 |
         std::uint64_t{p[3]} << 24 | std::uint64_t{p[4]} << 32 | std::uint64_t{p[5]} << 40 |
         std::uint64_t{p[6]} << 48 | std::uint64_t{p[7]} << 56;
}
template <typename Byte> inline void storeBigEndian(Byte* p, std::uint64_t v) {
  p[0] = static_cast<Byte>(v >> 56);
  p[1] = static_cast<Byte>(v >> 48);
  p[2] = static_cast<Byte>(v >> 40);
  p[3] = static_cast<Byte>(v >> 32);
  p[4] = static_cast<Byte>(v >> 24);
  p[5] = static_cast<Byte>(v >> 16);
  p[6] = static_cast<Byte>(v >> 8);
  p[7] = static_cast<Byte>(v);
}

std::size_t encodePortable(const unsigned char* in, std::size_t n, char* out) {
  std::size_t i = 0;
  // Eight bytes are read for every six used, so the last full load must fit.
  for (; n - i >= 14; i += 12, out += 16) {
    const std::uint64_t a = loadBigEndian(in + i);
    const std::uint64_t b = loadBigEndian(in + i + 6);
    storeBigEndian(out, std::uint64_t{pairTable[a >> 52]} << 48 |
                            std::uint64_t{pairTable[(a >> 40) & 0xfff]} << 32 |
                            std::uint64_t{pairTable[(a >> 28) & 0xfff]} << 16 |
                            pairTable[(a >> 16) & 0xfff]);
    storeBigEndian(out + 8, std::uint64_t{pairTable[b >> 52]} << 48 |
                                std::uint64_t{pairTable[(b >> 40) & 0xfff]} << 32 |
                                std::uint64_t{pairTable[(b >> 28) & 0xfff]} << 16 |
                                pairTable[(b >> 16) & 0xfff]);
  }
  for (; n - i >= 3; i += 3, out += 4) {
    const std::uint32_t group = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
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

constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t highBits = ones * 0x80;

// The high bit of each byte of `x` that is not an alphabet character. Bytes
// from 0x80 up are rejected first; for the others, b + (0x80 - lo) carries
// into bit 7 exactly when b >= lo, and no byte overflows into its neighbour.
inline std::uint64_t invalidBytes(std::uint64_t x) {
  const std::uint64_t low7 = x & ~highBits;
  const auto inRange = [](std::uint64_t v, unsigned lo, unsigned hi) {
    return (v + ones * (0x80 - lo)) & ~(v + ones * (0x7f - hi));
  };
  const std::uint64_t letters = inRange(low7 | ones * 0x20, 'a', 'z');
  const std::uint64_t digits = inRange(low7, '0', '9');
  // "+" and "/" are the two bytes of 0x2b..0x2f whose low two bits are set.
  const std::uint64_t plusSlash = inRange(low7, '+', '/') & ((low7 & ones * 3) + ones * 0x7d);
  return ~((letters | digits | plusSlash) & ~x) & highBits;
}

inline std::size_t firstFlagged(std::uint64_t flags) {
  return static_cast<std::size_t>(__builtin_ctzll(flags)) / 8;
}

std::size_t validPrefixPortable(const char* text, std::size_t n) {
  std::size_t i = 0;
  for (; n - i >= 16; i += 16) {
    const std::uint64_t a = invalidBytes(loadLittleEndian(text + i));
    const std::uint64_t b = invalidBytes(loadLittleEndian(text + i + 8));
    if ((a | b) != 0)
      return i + (a != 0 ? firstFlagged(a) : 8 + firstFlagged(b));
  }
  if (n - i >= 8) {
    if (const std::uint64_t a = invalidBytes(loadLittleEndian(text + i)); a != 0)
      return i + firstFlagged(a);
    i += 8;
  }
  for (; i < n; ++i)
    if ((invalidBytes(static_cast<unsigned char>(text[i])) & 0x80) != 0)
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

const Base64Kernel& chooseKernel() {
  const char* forced = std::getenv("VELK_BASE64_PORTABLE");
  if (forced != nullptr && std::strcmp(forced, "1") == 0)
    return base64Portable;
  return *base64SupportedKernels().back();
}

} // namespace

const Base64Kernel base64Portable = {"portable", encodePortable, validPrefixPortable,
                                     decodePortable};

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
  return kernels;
}

const Base64Kernel& base64Kernel() {
  static const Base64Kernel& chosen = chooseKernel();
  return chosen;
}

std::string base64Encode(const Base64Kernel& kernel, const unsigned char* data,
                         std::size_t count) {
  if (count == 0)
    return {};
  std::string text(4 * ((count + 2) / 3), '\0');
  const std::size_t done = kernel.encode(data, count, text.data());
  encodePortable(data + done, count - done, text.data() + done / 3 * 4);
  return text;
}

std::vector<unsigned char> base64Decode(const Base64Kernel& kernel, const char* text,
                                        std::size_t length) {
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
