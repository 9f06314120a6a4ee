// The portable kernel of escapeJSON and hexDump, the run-time choice of
// kernel, and the two functions that size their result once and let a
// kernel fill it.

#include "TextKernels.hpp"
#include "Portable.hpp"
#include "TextScalar.hpp"

#include <cctype>

namespace velk::detail {
namespace {

char* hexLinesPortable(char* out, const unsigned char* bytes, std::size_t lines,
                       std::uint32_t offset, const char* glyph, bool /*classic*/) {
  for (std::size_t i = 0; i < lines; ++i, bytes += kHexBytesPerLine, offset += kHexBytesPerLine)
    out = putHexLine(out, bytes, kHexBytesPerLine, offset, glyph);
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

const TextKernel textPortable = {"portable", jsonSizeScalar, jsonEscapeScalar, hexLinesPortable};

std::vector<const TextKernel*> textSupportedKernels() {
  std::vector<const TextKernel*> kernels = {&textPortable};
#if defined(__x86_64__)
  __builtin_cpu_init();
  const bool bits = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
  if (bits && __builtin_cpu_supports("avx2"))
    kernels.push_back(&textAvx2);
#endif
  return kernels;
}

const TextKernel& textKernel() {
  static const TextKernel& chosen = chooseKernel();
  return chosen;
}

std::string escapeJson(const TextKernel& kernel, const std::string& text) {
  const std::size_t size = kernel.jsonSize(text.data(), text.size());
  if (size == text.size())
    return text;
  std::string result(size + kJsonSlack, '\0');
  kernel.jsonEscape(text.data(), text.size(), result.data());
  result.resize(size);
  return result;
}

std::string hexDump(const TextKernel& kernel, const char* data, std::size_t count,
                    std::uint32_t firstOffset) {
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
  if (firstOffset + std::uint64_t{kHexBytesPerLine} * lines <= 0x1000000u) {
    // Every offset has six digits.
    size = count + lines * hexLineSize(0, 0);
  } else {
    std::uint32_t offset = firstOffset;
    for (std::size_t i = 0; i < fullLines; ++i, offset += kHexBytesPerLine)
      size += hexLineSize(offset, kHexBytesPerLine);
    if (rest != 0)
      size += hexLineSize(offset, rest);
  }

  std::string result(size, '\0');
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  char* out = kernel.hexLines(result.data(), bytes, fullLines, firstOffset, glyph, classic);
  if (rest != 0)
    putHexLine(out, bytes + fullLines * kHexBytesPerLine, rest,
               firstOffset + static_cast<std::uint32_t>(fullLines * kHexBytesPerLine), glyph);
  return result;
}

} // namespace velk::detail
