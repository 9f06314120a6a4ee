// SPDX-License-Identifier: Apache-2.0
// Private: the Base64 kernels behind Utils::base64_encode and
// Utils::base64_decode, one set per instruction set, and the choice between
// them. The tests and benchmarks link these objects directly so that they can
// run every kernel the machine has, not only the one the process picks.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velk::detail {

// One implementation of the three Base64 steps. A vector kernel handles the
// bulk of its input and leaves a short tail, which the portable code
// finishes; the portable kernel handles everything.
struct Base64Kernel {
  const char* name;
  // Writes the characters of the leading whole 3-byte groups of `in[0, n)` to
  // `out` (4 per group, so no padding) and returns the number of bytes it
  // consumed, a multiple of 3. The portable kernel consumes all `n` bytes and
  // writes the padded text.
  std::size_t (*encode)(const unsigned char* in, std::size_t n, char* out);
  // The length of the leading run of `text[0, n)` made only of the 64
  // alphabet characters.
  std::size_t (*validPrefix)(const char* text, std::size_t n);
  // Decodes the leading whole 4-character groups of `in[0, n)`, all of which
  // must be alphabet characters, to `out` (3 bytes per group) and returns the
  // number of characters consumed, a multiple of 4. `out` holds 3 * n / 4
  // bytes and nothing past them is written. The portable kernel consumes all
  // `n` characters, the last partial group included.
  std::size_t (*decode)(const char* in, std::size_t n, unsigned char* out);
  // Scans and decodes in one pass: decodes the leading run of alphabet
  // characters of `in[0, n)` to `out`, which holds 3 * n / 4 + 8 bytes, and
  // returns the length of that run. Null for a kernel that scans first
  // (none does now: the callers keep the two-pass way for one that would).
  std::size_t (*decodePrefix)(const char* in, std::size_t n, unsigned char* out) = nullptr;
};

extern const Base64Kernel base64Portable;
#if defined(__x86_64__)
extern const Base64Kernel base64Avx2;
extern const Base64Kernel base64Avx512;
#endif
#if defined(__aarch64__)
extern const Base64Kernel base64Neon;
#endif

// Every kernel this processor can run, the portable one first.
std::vector<const Base64Kernel*> base64SupportedKernels();

// The kernel of this process: the widest one the processor supports, or the
// portable one when the environment variable VELK_PORTABLE is "1".
// Decided once, at the first call.
const Base64Kernel& base64Kernel();

// The whole encoder and decoder over a given kernel.
std::string base64Encode(const Base64Kernel& kernel, const unsigned char* data, std::size_t count);
std::vector<unsigned char> base64Decode(const Base64Kernel& kernel, const char* text,
                                        std::size_t length);

// The sizes the caller's memory needs: exact for the text of `count` bytes,
// and for the bytes of a text of `length` characters exact when all of them
// are alphabet characters. The first saturates at SIZE_MAX rather than
// wrap; the second cannot overflow.
std::size_t base64EncodedSize(std::size_t count);
std::size_t base64DecodedBound(std::size_t length);

// The encoder and decoder into the caller's memory, which holds
// base64EncodedSize(count) characters or base64DecodedBound(length) bytes
// and does not overlap the input. Each returns the length of its result.
// The encoder writes nothing past it; the decoder may write up to the bound.
std::size_t base64EncodeTo(const Base64Kernel& kernel, const unsigned char* data, std::size_t count,
                           char* out);
std::size_t base64DecodeTo(const Base64Kernel& kernel, const char* text, std::size_t length,
                           unsigned char* out);

// The same results appended to `to`, which keeps what it held.
void base64EncodeAppend(const Base64Kernel& kernel, const unsigned char* data, std::size_t count,
                        std::string& to);
void base64DecodeAppend(const Base64Kernel& kernel, const char* text, std::size_t length,
                        std::string& to);

} // namespace velk::detail
