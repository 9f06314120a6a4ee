// SPDX-License-Identifier: Apache-2.0
// The NEON kernel of escapeJSON and hexDump, which every aarch64 processor
// runs.

#include "TextKernels.hpp"
#include "TextScalar.hpp"

#include <arm_neon.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velk::detail {
namespace {

inline uint8x16_t load16(const char* p) {
  return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
}
inline void store16(char* p, uint8x16_t v) { vst1q_u8(reinterpret_cast<std::uint8_t*>(p), v); }

// All ones in the lanes that need an escape. Flipping bit 1 maps the control
// characters onto themselves and the quote onto 0x20, and nothing else
// to 0x20 or below, so one compare finds both.
inline uint8x16_t special(uint8x16_t x) {
  return vorrq_u8(vcleq_u8(veorq_u8(x, vdupq_n_u8(0x02)), vdupq_n_u8(0x20)),
                  vceqq_u8(x, vdupq_n_u8('\\')));
}

// Four bits a lane of a compare result, of which only the top one of each
// lane is kept: bit 4i + 3 stands for lane i.
inline std::uint64_t laneBits(uint8x16_t lanes) {
  const uint8x8_t narrowed = vshrn_n_u16(vreinterpretq_u16_u8(lanes), 4);
  return vget_lane_u64(vreinterpret_u64_u8(narrowed), 0) & 0x8888888888888888u;
}

// What each byte below 0x20 adds to the escaped length: 1 for the four
// written as a backslash and a letter, 5 for those written "\u00XX".
constexpr struct ControlGrowth {
  std::uint8_t added[32] = {};
  constexpr ControlGrowth() {
    for (unsigned b = 0; b < 32; ++b)
      added[b] = (kJsonEscapeTable.entry[b] >> 56) - 1;
  }
} kControlGrowth;

std::size_t jsonSizeNeon(const char* p, std::size_t n) {
  const uint8x16x2_t growth = vld1q_u8_x2(kControlGrowth.added);
  std::size_t size = n;
  std::size_t i = 0;
  // Sixteen-bit counters of at most 10 a step, emptied before they could
  // overflow.
  while (n - i >= 16) {
    uint16x8_t added = vdupq_n_u16(0);
    const std::size_t stop = i + std::min<std::size_t>((n - i) / 16, 4096) * 16;
    for (; i < stop; i += 16) {
      const uint8x16_t x = load16(p + i);
      // A quote or a backslash adds one: the compares give all ones, -1.
      const uint8x16_t grows =
          vsubq_u8(vsubq_u8(vqtbl2q_u8(growth, x), vceqq_u8(x, vdupq_n_u8('"'))),
                   vceqq_u8(x, vdupq_n_u8('\\')));
      added = vpadalq_u8(added, grows);
    }
    size += vaddlvq_u16(added);
  }
  return size + jsonSizeScalar(p + i, n - i) - (n - i);
}

// Escapes the sixteen bytes at `p`, whose escapes are the lanes of `mask`
// (laneBits), to `out`, and returns the end. The clean runs between them are
// copied with one store each, read at their start, so up to 16 bytes past
// the block are read.
inline char* escapeBlock(const char* p, std::uint64_t mask, char* out) {
  std::size_t done = std::size_t(__builtin_ctzll(mask)) / 4;
  out = putJsonEscape(out + done, p[done]);
  for (mask &= mask - 1, ++done; mask != 0; mask &= mask - 1) {
    const std::size_t at = std::size_t(__builtin_ctzll(mask)) / 4;
    // Dense escapes leave short runs, which a narrow copy serves.
    if (at - done <= 8)
      std::memcpy(out, p + done, 8);
    else
      store16(out, load16(p + done));
    out = putJsonEscape(out + (at - done), p[at]);
    done = at + 1;
  }
  store16(out, load16(p + done));
  return out + (16 - done);
}

char* jsonEscapeNeon(const char* p, std::size_t n, char* out) {
  const char* const end = p + n;
  // Thirty-two bytes a step, stored whole before they are looked at; most
  // steps of prose are clean. A step with escapes goes over its halves,
  // which read up to 16 bytes past the step.
  while (std::size_t(end - p) >= 48) {
    const uint8x16_t x0 = load16(p), x1 = load16(p + 16);
    const uint8x16_t s0 = special(x0), s1 = special(x1);
    store16(out, x0);
    store16(out + 16, x1);
    if (vmaxvq_u8(vorrq_u8(s0, s1)) == 0) {
      p += 32;
      out += 32;
      continue;
    }
    const std::uint64_t m0 = laneBits(s0);
    out = m0 == 0 ? out + 16 : escapeBlock(p, m0, out);
    // The first half's escapes moved the second half, which is stored
    // again where it now goes.
    const std::uint64_t m1 = laneBits(s1);
    store16(out, x1);
    out = m1 == 0 ? out + 16 : escapeBlock(p + 16, m1, out);
    p += 32;
  }
  // The last 16 to 47 bytes: on from each escape while a whole vector
  // remains.
  while (std::size_t(end - p) >= 16) {
    const uint8x16_t x = load16(p);
    store16(out, x);
    const std::uint64_t mask = laneBits(special(x));
    if (mask == 0) {
      p += 16;
      out += 16;
      continue;
    }
    const std::size_t clean = std::size_t(__builtin_ctzll(mask)) / 4;
    out = putJsonEscape(out + clean, p[clean]);
    p += clean + 1;
  }
  return jsonEscapeScalar(p, std::size_t(end - p), out);
}

// Output byte j of the 48 bytes of byte fields, "%02X " each, as a lane of
// the digit pairs (high, low) of the bytes in reach of its 16-byte store:
// bytes 0 to 7 for the first store, 5 to 12 for the second and 8 to 15 for
// the third. Lanes of spaces are out of range and looked up as zero, and the
// spaces are added after.
constexpr struct FieldSpread {
  std::uint8_t index[3][16] = {};
  std::uint8_t spaces[3][16] = {};
  constexpr FieldSpread() {
    constexpr int firstByte[3] = {0, 5, 8};
    for (int j = 0; j < 48; ++j) {
      const bool space = j % 3 == 2;
      const int pair = 2 * (j / 3 - firstByte[j / 16]) + j % 3;
      index[j / 16][j % 16] = space ? 0xFF : static_cast<std::uint8_t>(pair);
      spaces[j / 16][j % 16] = space ? ' ' : 0;
    }
  }
} kFieldSpread;

// One line a step. The offset field comes from the offset's bytes spread
// to their digit places, shifted to the nibble each shows and looked up;
// the byte fields from the digits of each nibble, paired and spread by one
// more lookup.
char* hexLinesNeon(char* out, const unsigned char* bytes, std::size_t lines, std::uint32_t offset,
                   const char* glyph, bool classic) {
  const uint8x16_t upper = vld1q_u8(reinterpret_cast<const std::uint8_t*>(kUpperHexDigits));
  const uint8x16_t lower = vld1q_u8(reinterpret_cast<const std::uint8_t*>("0123456789abcdef"));
  const uint8x16_t nibble = vdupq_n_u8(0x0F);
  const uint8x16x3_t spread = vld1q_u8_x3(&kFieldSpread.index[0][0]);
  const uint8x16x3_t spaces = vld1q_u8_x3(&kFieldSpread.spaces[0][0]);
  // "0x", six digits from bytes 2, 1 and 0 of the offset, high nibble
  // first, and a space.
  static constexpr std::uint8_t offsetByte[16] = {0xFF, 0xFF, 2, 2, 1, 1, 0, 0, 0xFF};
  static constexpr std::int8_t offsetShift[16] = {0, 0, -4, 0, -4, 0, -4, 0};
  static constexpr std::uint8_t frameLanes[16] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF};
  static constexpr char frameChars[16] = {'0', 'x', 0, 0, 0, 0, 0, 0, ' '};
  const uint8x16_t pick = vld1q_u8(offsetByte);
  const int8x16_t shift = vld1q_s8(offsetShift);
  const uint8x16_t frame = vld1q_u8(frameLanes);
  const uint8x16_t frameText = vld1q_u8(reinterpret_cast<const std::uint8_t*>(frameChars));
  // '|' before the character column, in lane 15; "|\n" after it, in
  // lanes 0 and 1.
  const uint8x16_t openBar = vdupq_n_u8('|');
  const uint8x16_t closing = vreinterpretq_u8_u16(vdupq_n_u16('|' | '\n' << 8));
  for (std::size_t line = 0; line < lines;
       ++line, bytes += kHexBytesPerLine, offset += kHexBytesPerLine) {
    char* at;
    if (offset < 0x1000000u) {
      const uint8x16_t spreadOffset = vqtbl1q_u8(vreinterpretq_u8_u32(vdupq_n_u32(offset)), pick);
      const uint8x16_t digits = vqtbl1q_u8(lower, vandq_u8(vshlq_u8(spreadOffset, shift), nibble));
      store16(out, vbslq_u8(frame, frameText, digits));
      at = out + 9;
    } else {
      at = putHexOffset(out, offset);
    }
    const uint8x16_t v = vld1q_u8(bytes);
    const uint8x16_t high = vqtbl1q_u8(upper, vshrq_n_u8(v, 4));
    const uint8x16_t low = vqtbl1q_u8(upper, vandq_u8(v, nibble));
    const uint8x16_t pairs0 = vzip1q_u8(high, low), pairs8 = vzip2q_u8(high, low);
    const uint8x16_t pairs5 = vextq_u8(pairs0, pairs8, 10);
    store16(at, vorrq_u8(vqtbl1q_u8(pairs0, spread.val[0]), spaces.val[0]));
    store16(at + 16, vorrq_u8(vqtbl1q_u8(pairs5, spread.val[1]), spaces.val[1]));
    store16(at + 32, vorrq_u8(vqtbl1q_u8(pairs8, spread.val[2]), spaces.val[2]));
    if (classic) {
      // 0x20 to 0x7E as they are, every other byte as '.'.
      const uint8x16_t printable = vcltq_u8(vsubq_u8(v, vdupq_n_u8(0x20)), vdupq_n_u8(0x5F));
      const uint8x16_t shown = vbslq_u8(printable, v, vdupq_n_u8('.'));
      store16(at + 48, vextq_u8(openBar, shown, 15));
      store16(at + 51, vextq_u8(shown, closing, 2));
    } else {
      at[48] = '|';
      for (std::size_t i = 0; i < kHexBytesPerLine; ++i)
        at[49 + i] = glyph[bytes[i]];
      at[65] = '|';
      at[66] = '\n';
    }
    out = at + 67;
  }
  return out;
}

} // namespace

const TextKernel textNeon = {"neon", jsonSizeNeon, true, jsonEscapeNeon, hexLinesNeon};

} // namespace velk::detail
