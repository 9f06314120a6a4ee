// SPDX-License-Identifier: Apache-2.0
// The portable kernel of escapeJSON and hexDump, the run-time choice of
// kernel, and the two functions that size their result once and let a
// kernel fill it.

#include "TextKernels.hpp"
#include "Overwrite.hpp"
#include "Portable.hpp"
#include "TextScalar.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace velk::detail {
namespace {

// The character column of eight bytes in the classic locale: each byte from
// 0x20 to 0x7E as it is, every other one as '.'. The tests are exact per
// byte (no sum reaches the next byte), so the byte order does not matter.
inline std::uint64_t classicGlyphs(std::uint64_t v) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  const std::uint64_t low = v & ~highs;
  const std::uint64_t fromSpace = low + (0x80 - 0x20) * ones;
  const std::uint64_t isDelete = low + ones;
  const std::uint64_t printable = fromSpace & ~isDelete & ~v & highs;
  const std::uint64_t keep = (printable >> 7) * 0xFF;
  return (v & keep) | ('.' * ones & ~keep);
}

// A whole line in the classic locale.
inline char* putClassicHexLine(char* out, const unsigned char* bytes, std::uint32_t offset) {
  out = putHexOffset(out, offset);
  for (std::size_t i = 0; i < kHexBytesPerLine; ++i)
    storeLittle32(out + 3 * i, kHexFieldTable.field[bytes[i]]);
  out += 3 * kHexBytesPerLine;
  *out++ = '|';
  std::uint64_t shown[2];
  std::memcpy(shown, bytes, sizeof shown);
  shown[0] = classicGlyphs(shown[0]);
  shown[1] = classicGlyphs(shown[1]);
  std::memcpy(out, shown, sizeof shown);
  out[16] = '|';
  out[17] = '\n';
  return out + 18;
}

char* hexLinesPortable(char* out, const unsigned char* bytes, std::size_t lines,
                       std::uint32_t offset, const char* glyph, bool classic) {
  for (std::size_t i = 0; i < lines; ++i, bytes += kHexBytesPerLine, offset += kHexBytesPerLine)
    out = classic ? putClassicHexLine(out, bytes, offset)
                  : putHexLine(out, bytes, kHexBytesPerLine, offset, glyph);
  return out;
}

// Offset field, byte fields, fill, bars and characters.
constexpr std::size_t hexLineSize(std::uint32_t offset, std::size_t bytes) {
  return 2 + hexOffsetDigits(offset) + 1 + 3 * kHexBytesPerLine + 1 + bytes + 2;
}

const TextKernel& chooseKernel() {
  if (portableRequested())
    return textPortable;
  return *textSupportedKernels().back();
}

} // namespace

const TextKernel textPortable = {"portable", jsonSizeScalar, false, jsonEscapeScalar,
                                 hexLinesPortable};

std::vector<const TextKernel*> textSupportedKernels() {
  std::vector<const TextKernel*> kernels = {&textPortable};
#if defined(__x86_64__)
  __builtin_cpu_init();
  const bool bits = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
  if (bits && __builtin_cpu_supports("avx2"))
    kernels.push_back(&textAvx2);
#endif
#if defined(__aarch64__)
  // Every aarch64 processor has NEON.
  kernels.push_back(&textNeon);
#endif
  return kernels;
}

const TextKernel& textKernel() {
  static const TextKernel& chosen = chooseKernel();
  return chosen;
}

namespace {

// The stretch of text escaped at a time in one pass.
constexpr std::size_t kJsonStretch = 2048;
// The start of the text that tells how much it grows.
constexpr std::size_t kJsonSample = 512;

// Escapes in one pass, a stretch of the text at a time, onto the end of a
// result that grows before a stretch could overflow it.
void appendEscapedInOnePass(const TextKernel& kernel, const char* text, std::size_t n,
                            std::size_t guess, std::string& result) {
  const auto roomFor = [](std::size_t length) { return 6 * length + kJsonSlack; };
  const std::size_t before = result.size();
  std::size_t room = before + guess + roomFor(std::min(n, kJsonStretch));
  std::size_t done = 0;
  // Each round writes the stretches that fit and leaves the result at their
  // length; the next one grows it for the rest.
  while (done < n) {
    std::size_t written = result.size();
    overwrite(result, room, [&](char* out) {
      for (std::size_t length;
           done < n && room - written >= roomFor(length = std::min(kJsonStretch, n - done));
           done += length)
        written +=
            std::size_t(kernel.jsonEscape(text + done, length, out + written) - (out + written));
      return written;
    });
    if (done < n) {
      // Enough for the rest at the rate so far, with a sixteenth to spare.
      const double rate = double(written - before) / double(done);
      const auto guess = std::size_t(rate * double(n) * 1.0625);
      room = before + std::max(guess, written - before + roomFor(kJsonStretch)) +
             roomFor(kJsonStretch);
    }
  }
}

void appendEscapedCounted(const TextKernel& kernel, const char* text, std::size_t n,
                          std::size_t size, std::string& result) {
  const std::size_t before = result.size();
  overwrite(result, before + size + kJsonSlack, [&](char* out) {
    kernel.jsonEscape(text, n, out + before);
    return before + size;
  });
}

} // namespace

void escapeJsonAppend(const TextKernel& kernel, const char* text, std::size_t n, std::string& to) {
  if (n == 0)
    return;
  // The start of the text tells how much it grows. Counting all of it
  // first costs a kernel that counts fast little beside text dense with
  // escapes and spares it a result that might grow; in other text, or for a
  // kernel without vectors, it costs about as much as the escaping.
  const std::size_t sample = std::min(n, kJsonSample);
  const std::size_t sampleSize = kernel.jsonSize(text, sample);
  const bool dense = 16 * (sampleSize - sample) > sample;
  const std::size_t before = to.size();
  try {
    if (dense && kernel.countFirst) {
      appendEscapedCounted(kernel, text, n, sampleSize + kernel.jsonSize(text + sample, n - sample),
                           to);
    } else {
      // At the rate of the start, with a sixteenth to spare.
      const double rate = double(sampleSize) / double(sample);
      appendEscapedInOnePass(kernel, text, n, std::size_t(rate * double(n) * 1.0625), to);
    }
  } catch (...) {
    // A later round may fail to grow what an earlier one wrote.
    to.resize(before);
    throw;
  }
}

std::string escapeJson(const TextKernel& kernel, const std::string& text) {
  std::string result;
  escapeJsonAppend(kernel, text.data(), text.size(), result);
  return result;
}

std::size_t escapeJsonBound(std::size_t length) {
  return length > SIZE_MAX / 6 ? SIZE_MAX : 6 * length;
}

std::size_t escapeJsonTo(const TextKernel& kernel, const char* text, std::size_t n, char* out) {
  // The kernels may store kJsonSlack bytes past their result, and the bound
  // has no such room. Six bytes of room for each byte of text leave it
  // spare until the last few bytes: all before them are escaped in place,
  // those through a buffer of their own unless what the text has used of
  // its room leaves enough.
  constexpr std::size_t kLast = (kJsonSlack + 5) / 6;
  if (n == 0)
    return 0;
  const std::size_t direct = n > kLast ? n - kLast : 0;
  char* end = direct != 0 ? kernel.jsonEscape(text, direct, out) : out;
  const std::size_t rest = n - direct;
  const std::size_t room = escapeJsonBound(n) - std::size_t(end - out);
  if (room >= 6 * rest + kJsonSlack)
    return std::size_t(kernel.jsonEscape(text + direct, rest, end) - out);
  char last[6 * kLast + kJsonSlack];
  const std::size_t tail = std::size_t(kernel.jsonEscape(text + direct, rest, last) - last);
  std::memcpy(end, last, tail);
  return std::size_t(end - out) + tail;
}

namespace {

constexpr std::uint64_t kNarrowOffsets = std::uint64_t{1} << 32;

// Digits of "%06" PRIx64: six, or more once the offset needs them.
// Without a loop: the dump is sized line by line.
constexpr unsigned wideOffsetDigits(std::uint64_t offset) {
  const unsigned bits = 64 - unsigned(__builtin_clzll(offset | 1));
  return std::max(6u, (bits + 3) / 4);
}

constexpr std::size_t wideLineSize(std::uint64_t offset, std::size_t bytes) {
  return 2 + wideOffsetDigits(offset) + 1 + 3 * kHexBytesPerLine + 1 + bytes + 2;
}

// The field "0x%06" PRIx64 " ".
char* putWideOffset(char* out, std::uint64_t offset) {
  const unsigned digits = wideOffsetDigits(offset);
  *out++ = '0';
  *out++ = 'x';
  for (unsigned d = digits; d-- > 0;)
    *out++ = "0123456789abcdef"[(offset >> (4 * d)) & 15];
  *out++ = ' ';
  return out;
}

// Lines at offsets of 4 GiB and more, which no kernel's 32-bit offset
// reaches. The kernel writes them at offset 0, where every offset field has
// six digits, and each is copied behind its real offset field: a copy of 67
// bytes a line, and only past 4 GiB.
char* putWideLines(const TextKernel& kernel, char* out, const unsigned char* bytes,
                   std::size_t lines, std::size_t rest, std::uint64_t offset, const char* glyph,
                   bool classic) {
  constexpr std::size_t kBlock = 64; // offsets below 0x400: six digits
  constexpr std::size_t kField = 2 + 6 + 1;
  constexpr std::size_t kLine = kField + 3 * kHexBytesPerLine + 1 + kHexBytesPerLine + 2;
  char block[kBlock * kLine];
  while (lines > 0) {
    const std::size_t n = std::min(lines, kBlock);
    kernel.hexLines(block, bytes, n, 0, glyph, classic);
    for (std::size_t i = 0; i < n; ++i, offset += kHexBytesPerLine) {
      out = putWideOffset(out, offset);
      std::memcpy(out, block + i * kLine + kField, kLine - kField);
      out += kLine - kField;
    }
    bytes += n * kHexBytesPerLine;
    lines -= n;
  }
  if (rest != 0) {
    const char* end = putHexLine(block, bytes, rest, 0, glyph);
    out = putWideOffset(out, offset);
    std::memcpy(out, block + kField, std::size_t(end - block) - kField);
    out += std::size_t(end - block) - kField;
  }
  return out;
}

} // namespace

std::string hexDump(const TextKernel& kernel, const char* data, std::size_t count,
                    std::uint64_t firstOffset) {
  if (count == 0)
    return {};
  // The character column follows the locale as it is now, so the table is
  // built per call.
  char glyph[256];
  bool classic = true;
  for (int b = 0; b < 256; ++b) {
    glyph[b] = std::isprint(b) ? char(b) : '.';
    classic = classic && glyph[b] == ((b >= 0x20 && b < 0x7F) ? char(b) : '.');
  }

  const std::size_t fullLines = count / kHexBytesPerLine;
  const std::size_t rest = count % kHexBytesPerLine;
  const std::size_t lines = fullLines + (rest != 0);
  std::size_t size = 0;
  if (firstOffset <= 0x1000000u &&
      std::uint64_t{kHexBytesPerLine} * lines <= 0x1000000u - firstOffset) {
    // Every offset has six digits.
    size = count + lines * hexLineSize(0, 0);
  } else {
    std::uint64_t offset = firstOffset;
    for (std::size_t i = 0; i < fullLines; ++i, offset += kHexBytesPerLine)
      size += wideLineSize(offset, kHexBytesPerLine);
    if (rest != 0)
      size += wideLineSize(offset, rest);
  }
  // The lines below 4 GiB, which the kernel numbers itself.
  std::size_t narrowLines = 0;
  if (firstOffset < kNarrowOffsets)
    narrowLines = std::size_t(std::min<std::uint64_t>(
        lines, (kNarrowOffsets - firstOffset + kHexBytesPerLine - 1) / kHexBytesPerLine));
  const std::size_t narrowFull = std::min(narrowLines, fullLines);

  std::string result;
  overwrite(result, size, [&](char* begin) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    char* out = kernel.hexLines(begin, bytes, narrowFull, static_cast<std::uint32_t>(firstOffset),
                                glyph, classic);
    const std::uint64_t restOffset = firstOffset + std::uint64_t{kHexBytesPerLine} * fullLines;
    if (narrowLines > fullLines) {
      putHexLine(out, bytes + fullLines * kHexBytesPerLine, rest,
                 static_cast<std::uint32_t>(restOffset), glyph);
    } else {
      putWideLines(kernel, out, bytes + narrowFull * kHexBytesPerLine, fullLines - narrowFull, rest,
                   firstOffset + std::uint64_t{kHexBytesPerLine} * narrowFull, glyph, classic);
    }
    return size;
  });
  return result;
}

} // namespace velk::detail
