// SPDX-License-Identifier: Apache-2.0
// Private: the scalar pieces of escapeJSON and hexDump that every kernel
// shares, for the inputs too short for its vectors and the bytes around them.
//
// Everything here has internal linkage on purpose: each file that includes
// this header is compiled for its own instruction set, and with ordinary
// inline functions the linker would keep one copy, possibly the one built
// for AVX2, and call it from the portable code as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velk::detail {
namespace {

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Stores `v` so that byte i of memory holds bits 8i to 8i + 7, on any machine.
inline void storeLittle64(void* p, std::uint64_t v) {
  v = kLittleEndian ? v : __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}
inline void storeLittle32(void* p, std::uint32_t v) {
  v = kLittleEndian ? v : __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}

inline std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// ---------------------------------------------------------------- escapeJSON

constexpr bool needsJsonEscape(unsigned b) { return b < 0x20 || b == '"' || b == '\\'; }

// What escapeJSON writes for each byte, its at most six characters in the
// low bytes and their count in the top byte, so that one load and one
// eight-byte store write any of them.
struct JsonEscapeTable {
  std::uint64_t entry[256] = {};

  constexpr JsonEscapeTable() {
    for (unsigned b = 0; b < 256; ++b) {
      char text[6] = {char(b)};
      unsigned size = 1;
      if (needsJsonEscape(b)) {
        text[0] = '\\';
        size = 2;
        switch (b) {
        case '\t':
          text[1] = 't';
          break;
        case '\n':
          text[1] = 'n';
          break;
        case '\f':
          text[1] = 'f';
          break;
        case '\r':
          text[1] = 'r';
          break;
        case '"':
          text[1] = '"';
          break;
        case '\\':
          text[1] = '\\';
          break;
        default:
          text[1] = 'u';
          text[2] = '0';
          text[3] = '0';
          text[4] = kUpperHexDigits[b >> 4];
          text[5] = kUpperHexDigits[b & 15];
          size = 6;
        }
      }
      std::uint64_t value = std::uint64_t{size} << 56;
      for (unsigned i = 0; i < size; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
      entry[b] = value;
    }
  }
};

constexpr JsonEscapeTable kJsonEscapeTable;

// Writes one byte's escape and returns the end of it; `out` has room for
// eight bytes.
inline char* putJsonEscape(char* out, char c) {
  const std::uint64_t entry = kJsonEscapeTable.entry[static_cast<unsigned char>(c)];
  storeLittle64(out, entry);
  return out + (entry >> 56);
}

// Whether any of eight bytes needs an escape: a byte below 0x20, a quote or
// a backslash. A borrow out of a byte that matches can flag its neighbour
// too, so the tests on whole words say only whether there is such a byte,
// not which; that answer is exact, and it is the same in either byte order.
inline bool wordNeedsJsonEscape(std::uint64_t v) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  const std::uint64_t below = (v - 0x20 * ones) & ~v;
  const std::uint64_t quote = v ^ ('"' * ones);
  const std::uint64_t backslash = v ^ ('\\' * ones);
  return ((below | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash)) & highs) != 0;
}

inline std::size_t jsonSizeScalar(const char* p, std::size_t n) {
  std::size_t size = n;
  std::size_t i = 0;
  for (; n - i >= 8; i += 8)
    if (wordNeedsJsonEscape(load64(p + i)))
      for (std::size_t j = i; j < i + 8; ++j)
        size += (kJsonEscapeTable.entry[static_cast<unsigned char>(p[j])] >> 56) - 1;
  for (; i < n; ++i)
    size += (kJsonEscapeTable.entry[static_cast<unsigned char>(p[i])] >> 56) - 1;
  return size;
}

// Clean words are copied whole, two at a time where both are clean; a word
// with an escape goes through the table byte by byte, which at a third of
// the bytes escaped costs less than finding them one by one.
inline char* jsonEscapeScalar(const char* p, std::size_t n, char* out) {
  const char* const end = p + n;
  const auto escapeWord = [](const char* from, char* to) {
    for (std::size_t j = 0; j < 8; ++j)
      to = putJsonEscape(to, from[j]);
    return to;
  };
  while (end - p >= 16) {
    const std::uint64_t a = load64(p), b = load64(p + 8);
    const bool dirtyA = wordNeedsJsonEscape(a), dirtyB = wordNeedsJsonEscape(b);
    std::memcpy(out, &a, 8);
    std::memcpy(out + 8, &b, 8);
    if (!(dirtyA | dirtyB)) {
      p += 16;
      out += 16;
      continue;
    }
    out = dirtyA ? escapeWord(p, out) : out + 8;
    if (dirtyB) {
      out = escapeWord(p + 8, out);
    } else {
      std::memcpy(out, &b, 8);
      out += 8;
    }
    p += 16;
  }
  for (; p != end; ++p)
    out = putJsonEscape(out, *p);
  return out;
}

// ------------------------------------------------------------------- hexDump

constexpr std::size_t kHexBytesPerLine = 16;

// Digits of "%06x": six, or more once the offset needs them.
constexpr unsigned hexOffsetDigits(std::uint32_t offset) {
  return offset < 0x1000000u ? 6 : offset < 0x10000000u ? 7 : 8;
}

// The eight lower-case hexadecimal digits of `x`, the most significant in
// the low byte, computed in one register: a value built on the stack from
// small pieces and then read back whole stalls the processor for longer
// than all of this.
inline std::uint64_t lowerHexDigits(std::uint32_t x) {
  std::uint64_t v = x;
  v = (v | v << 16) & 0x0000FFFF0000FFFFu;
  v = (v | v << 8) & 0x00FF00FF00FF00FFu;
  v = (v | v << 4) & 0x0F0F0F0F0F0F0F0Fu;
  v = __builtin_bswap64(v);
  const std::uint64_t letters = ((v + 0x0606060606060606u) >> 4) & 0x0101010101010101u;
  return v + 0x3030303030303030u + letters * ('a' - '0' - 10);
}

// The offset field, "0x%06x ", and the end of it. Writes sixteen bytes; the
// byte fields that follow overwrite those past the field.
inline char* putHexOffset(char* out, std::uint32_t offset) {
  const unsigned digits = hexOffsetDigits(offset);
  const std::uint64_t shown = lowerHexDigits(offset) >> (8 * (8 - digits));
  storeLittle64(out, ('x' << 8 | '0') | shown << 16);
  storeLittle64(out + 8, shown >> 48 | std::uint64_t{' '} << (8 * (digits - 6)));
  return out + 3 + digits;
}

// "%02X " of every byte, with one more space so that a four-byte store
// writes it.
struct HexFieldTable {
  std::uint32_t field[256] = {};
  constexpr HexFieldTable() {
    for (unsigned b = 0; b < 256; ++b)
      field[b] = std::uint32_t(kUpperHexDigits[b >> 4]) |
                 std::uint32_t(kUpperHexDigits[b & 15]) << 8 | std::uint32_t{' '} << 16 |
                 std::uint32_t{' '} << 24;
  }
};

constexpr HexFieldTable kHexFieldTable;

// One line of `n` bytes (1 to 16).
inline char* putHexLine(char* out, const unsigned char* bytes, std::size_t n, std::uint32_t offset,
                        const char* glyph) {
  out = putHexOffset(out, offset);
  for (std::size_t i = 0; i < n; ++i)
    storeLittle32(out + 3 * i, kHexFieldTable.field[bytes[i]]);
  for (std::size_t i = n; i < kHexBytesPerLine; ++i)
    std::memcpy(out + 3 * i, "    ", 4);
  out += 3 * kHexBytesPerLine;
  *out++ = '|';
  for (std::size_t i = 0; i < n; ++i)
    out[i] = glyph[bytes[i]];
  out += n;
  out[0] = '|';
  out[1] = '\n';
  return out + 2;
}

} // namespace
} // namespace velk::detail
