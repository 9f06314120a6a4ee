// SPDX-License-Identifier: Apache-2.0
// Private: the kernels behind Utils::escapeJSON and Utils::hexDump, one set
// per instruction set, and the choice between them. Like the Base64 kernels,
// the tests and benchmarks link these objects directly so that they can run
// every kernel the machine has, not only the one the process picks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velk::detail {

// Spare bytes past the end of an escapeJSON result that a kernel may
// scribble on, so that every store can be a whole vector.
constexpr std::size_t kJsonSlack = 64;

struct TextKernel {
  const char* name;
  // The length of the escaped copy of `in[0, n)`.
  std::size_t (*jsonSize)(const char* in, std::size_t n);
  // Whether text dense with escapes is better counted whole before it is
  // escaped, into a result of the exact size, than escaped in one pass.
  bool countFirst;
  // Writes the escaped copy of `in[0, n)` to `out` and returns its end,
  // writing nothing past that end plus kJsonSlack bytes. `out` has room for
  // the copy's length plus kJsonSlack bytes.
  char* (*jsonEscape)(const char* in, std::size_t n, char* out);
  // Writes `lines` whole lines of 16 bytes starting at `bytes`, the first
  // with the offset `offset`, and returns the end of what it wrote.
  // `glyph[b]` is what the character column shows for byte b; `classic`
  // says that this is b for 0x20 to 0x7E and "." for everything else.
  char* (*hexLines)(char* out, const unsigned char* bytes, std::size_t lines, std::uint32_t offset,
                    const char* glyph, bool classic);
};

extern const TextKernel textPortable;
#if defined(__x86_64__)
extern const TextKernel textAvx2;
#endif
#if defined(__aarch64__)
extern const TextKernel textNeon;
#endif

// Every kernel this processor can run, the portable one first.
std::vector<const TextKernel*> textSupportedKernels();

// The kernel of this process: the widest one the processor supports, or the
// portable one when the environment variable VELK_PORTABLE is "1".
// Decided once, at the first call.
const TextKernel& textKernel();

// The whole functions over a given kernel.
std::string escapeJson(const TextKernel& kernel, const std::string& text);
// The escaped copy appended to `to`, which keeps what it held (also when
// growing it fails).
void escapeJsonAppend(const TextKernel& kernel, const char* text, std::size_t n, std::string& to);
// The most an escaped copy of `length` bytes takes, 6 * length, saturated
// at SIZE_MAX.
std::size_t escapeJsonBound(std::size_t length);
// The escaped copy written to `out`, which holds escapeJsonBound(n) bytes
// and does not overlap the text; returns its length. Bytes past it, up to
// the bound, may be written too.
std::size_t escapeJsonTo(const TextKernel& kernel, const char* text, std::size_t n, char* out);
// hexDump with a 64-bit first offset: the offsets count on past 4 GiB with
// more digits (0xfffffff0 is followed by 0x100000000) instead of wrapping.
// Utils::hexDump and velk-util's hexdump both dump through this.
std::string hexDump(const TextKernel& kernel, const char* data, std::size_t count,
                    std::uint64_t firstOffset);

} // namespace velk::detail
