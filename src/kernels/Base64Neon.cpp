// SPDX-License-Identifier: Apache-2.0
// The NEON kernel of Base64, which every aarch64 processor runs. Both
// directions are table lookups across four registers: the 64 characters of
// the alphabet for the encoder, and the values of the 128 ASCII characters
// for the decoder. The three-to-four regrouping comes with the interleaved
// loads and stores (ld3/st4, ld4/st3), so the bit work is a few shifts and
// inserts per 16 groups.

#include "Base64Kernels.hpp"

#include <arm_neon.h>

#include <array>
#include <cstdint>

namespace velk::detail {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of every ASCII character, 0xFF for those outside the alphabet.
constexpr std::array<std::uint8_t, 128> makeValues() {
  std::array<std::uint8_t, 128> values{};
  for (auto& v : values)
    v = 0xFF;
  for (std::uint8_t v = 0; v < 64; ++v)
    values[static_cast<unsigned char>(alphabet[v])] = v;
  return values;
}
alignas(16) constexpr std::array<std::uint8_t, 128> kValues = makeValues();

std::size_t encodeNeon(const unsigned char* in, std::size_t n, char* out) {
  const uint8x16x4_t table = vld1q_u8_x4(reinterpret_cast<const std::uint8_t*>(alphabet));
  const uint8x16_t low6 = vdupq_n_u8(63);
  std::size_t i = 0;
  for (; n - i >= 48; i += 48, out += 64) {
    const uint8x16x3_t v = vld3q_u8(in + i);
    uint8x16x4_t index;
    index.val[0] = vshrq_n_u8(v.val[0], 2);
    index.val[1] = vandq_u8(vsliq_n_u8(vshrq_n_u8(v.val[1], 4), v.val[0], 4), low6);
    index.val[2] = vandq_u8(vsliq_n_u8(vshrq_n_u8(v.val[2], 6), v.val[1], 2), low6);
    index.val[3] = vandq_u8(v.val[2], low6);
    uint8x16x4_t text;
    text.val[0] = vqtbl4q_u8(table, index.val[0]);
    text.val[1] = vqtbl4q_u8(table, index.val[1]);
    text.val[2] = vqtbl4q_u8(table, index.val[2]);
    text.val[3] = vqtbl4q_u8(table, index.val[3]);
    vst4q_u8(reinterpret_cast<std::uint8_t*>(out), text);
  }
  return i;
}

// The values of 64 characters, each one looked up in both halves of the
// table (a character from 0x40 up misses the first, one below it the
// second, one from 0x80 up both), and in `bad` the top bit of every lane
// where a character is not in the alphabet.
struct Block {
  uint8x16x4_t value;
  uint8x16_t bad;
};

inline Block lookUp(const std::uint8_t* in, const uint8x16x4_t& low, const uint8x16x4_t& high) {
  const uint8x16x4_t c = vld4q_u8(in);
  const uint8x16_t shift = vdupq_n_u8(0x40);
  // Spelt out: a loop over the lanes of the structure goes through the
  // stack at -O2.
  const auto value = [&](uint8x16_t x) {
    return vqtbx4q_u8(vqtbl4q_u8(low, x), high, vsubq_u8(x, shift));
  };
  Block block;
  block.value.val[0] = value(c.val[0]);
  block.value.val[1] = value(c.val[1]);
  block.value.val[2] = value(c.val[2]);
  block.value.val[3] = value(c.val[3]);
  block.bad = vorrq_u8(vorrq_u8(vorrq_u8(c.val[0], c.val[1]), vorrq_u8(c.val[2], c.val[3])),
                       vorrq_u8(vorrq_u8(block.value.val[0], block.value.val[1]),
                                vorrq_u8(block.value.val[2], block.value.val[3])));
  return block;
}

inline bool anyBad(uint8x16_t bad) { return vmaxvq_u8(bad) >= 0x80; }

inline void store48(std::uint8_t* out, const uint8x16x4_t& v) {
  uint8x16x3_t bytes;
  bytes.val[0] = vsraq_n_u8(vshlq_n_u8(v.val[0], 2), v.val[1], 4);
  bytes.val[1] = vsraq_n_u8(vshlq_n_u8(v.val[1], 4), v.val[2], 2);
  bytes.val[2] = vsliq_n_u8(v.val[3], v.val[2], 6);
  vst3q_u8(out, bytes);
}

std::size_t validPrefixNeon(const char* text, std::size_t n) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(text);
  // The two halves of the table, held in registers by the loop.
  const uint8x16x4_t low = vld1q_u8_x4(kValues.data()), high = vld1q_u8_x4(kValues.data() + 64);
  std::size_t i = 0;
  for (; n - i >= 64; i += 64)
    if (anyBad(lookUp(in + i, low, high).bad))
      break;
  return i + base64Portable.validPrefix(text + i, n - i);
}

std::size_t decodeNeon(const char* text, std::size_t n, unsigned char* out) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(text);
  // The two halves of the table, held in registers by the loop.
  const uint8x16x4_t low = vld1q_u8_x4(kValues.data()), high = vld1q_u8_x4(kValues.data() + 64);
  std::size_t i = 0;
  for (; n - i >= 64; i += 64, out += 48)
    store48(out, lookUp(in + i, low, high).value);
  return i;
}

// A block with a character outside the alphabet is left to the portable
// code, which finds where the run ends.
std::size_t decodePrefixNeon(const char* text, std::size_t n, unsigned char* out) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(text);
  // The two halves of the table, held in registers by the loop.
  const uint8x16x4_t low = vld1q_u8_x4(kValues.data()), high = vld1q_u8_x4(kValues.data() + 64);
  std::size_t i = 0;
  for (; n - i >= 64; i += 64, out += 48) {
    const Block block = lookUp(in + i, low, high);
    if (anyBad(block.bad))
      break;
    store48(out, block.value);
  }
  return i + base64Portable.decodePrefix(text + i, n - i, out);
}

} // namespace

const Base64Kernel base64Neon = {"neon", encodeNeon, validPrefixNeon, decodeNeon, decodePrefixNeon};

} // namespace velk::detail
