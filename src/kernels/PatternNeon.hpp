// SPDX-License-Identifier: Apache-2.0
// Private: the NEON candidate filter of replaceAll's pattern search, which
// every aarch64 processor runs: the places where a pattern's first and last
// bytes both match, 64 or 16 starts at a time.
#pragma once

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

namespace velk::detail {

class PairFilterNeon {
public:
  // Starts of a pattern of `length` bytes (at least 2) that begins with
  // `first` and ends with `last`.
  PairFilterNeon(char first, char last, std::size_t length)
      : m_first(vdupq_n_u8(static_cast<std::uint8_t>(first))),
        m_last(vdupq_n_u8(static_cast<std::uint8_t>(last))), m_lastAt(length - 1) {}

  // The candidates among the 64 starts from `at`, bit i for start i; reads
  // up to the pattern's length past them. Each lane keeps one bit of its
  // place in an eight-lane group, and three rounds of pairwise adds gather
  // the groups into bytes.
  std::uint64_t candidates64(const char* at) const {
    const auto* p = reinterpret_cast<const std::uint8_t*>(at);
    const uint8x16x4_t a = vld1q_u8_x4(p), b = vld1q_u8_x4(p + m_lastAt);
    const uint8x16_t place = vreinterpretq_u8_u64(vdupq_n_u64(0x8040201008040201u));
    // Spelt out: an array of vectors would go through the stack.
    const auto hit = [&](uint8x16_t x, uint8x16_t y) {
      return vandq_u8(vandq_u8(vceqq_u8(x, m_first), vceqq_u8(y, m_last)), place);
    };
    const uint8x16_t low = vpaddq_u8(hit(a.val[0], b.val[0]), hit(a.val[1], b.val[1]));
    const uint8x16_t high = vpaddq_u8(hit(a.val[2], b.val[2]), hit(a.val[3], b.val[3]));
    const uint8x16_t pairs = vpaddq_u8(low, high);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(pairs, pairs)), 0);
  }

  // The candidates among the 16 starts from `at`: bit 4i + 3 for start i.
  std::uint64_t candidates(const char* at) const {
    const uint8x8_t narrowed = vshrn_n_u16(vreinterpretq_u16_u8(lanes(at)), 4);
    return vget_lane_u64(vreinterpret_u64_u8(narrowed), 0) & 0x8888888888888888u;
  }

  // The offset of the first candidate in a non-zero `candidates` result.
  static std::size_t first(std::uint64_t mask) { return std::size_t(__builtin_ctzll(mask)) / 4; }

private:
  uint8x16_t lanes(const char* at) const {
    const auto* p = reinterpret_cast<const std::uint8_t*>(at);
    return vandq_u8(vceqq_u8(vld1q_u8(p), m_first), vceqq_u8(vld1q_u8(p + m_lastAt), m_last));
  }

  uint8x16_t m_first;
  uint8x16_t m_last;
  std::size_t m_lastAt;
};

} // namespace velk::detail
