// General utilities of velk_util: text, environment and shell commands,
// backtraces and random numbers. Everything here lives in velk::Utils
// except the ranged draw over the system's rand (`velk::random`,
// `velk::random_seed`).
#pragma once

#include <velk/Common.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace velk {
namespace Utils {

// ===================================================================
// Strings and streams
// ===================================================================

// The readable form of a mangled symbol name ("_Z3fooi" => "foo(int)"), or
// `name` unchanged when the runtime's demangler cannot read it ("main",
// ""). Never fails.
VELK_EXPORT std::string demangle(const std::string& name);

// ===================================================================
// Base64
// ===================================================================

// ===================================================================
// Escaping
// ===================================================================

// ===================================================================
// Word wrapping
// ===================================================================

// ===================================================================
// Hex dump
// ===================================================================

// ===================================================================
// Word splitting
// ===================================================================

// ===================================================================
// Environment and shell commands
// ===================================================================

// ===================================================================
// Backtrace
// ===================================================================

// ===================================================================
// Random numbers
// ===================================================================

// Seeds the process-wide generator of the system's `rand` with `seed`
// (`srand(seed)`). Not thread-safe, like `srand` itself.
VELK_EXPORT void random_seed(unsigned int seed);

// One draw of `rand` mapped linearly onto [minimum, maximum]:
// minimum + (maximum - minimum) / 2147483647.0 * rand(). A draw of 0 gives
// exactly `minimum`; the largest draw gives `maximum` up to rounding (the
// result is not clamped). `minimum` > `maximum` maps onto the reversed range.
// Shares the process-wide `rand` state, without locking. Never fails.
VELK_EXPORT double random(double minimum, double maximum);

// A 32-bit Mersenne Twister seeded through std::seed_seq, so that the same
// seed gives the same stream on every conforming platform. One object per
// thread, or serialise access to a shared one.
//
//   Utils::Random r(42);
//   std::uniform_int_distribution<int> die(1, 6);
//   int roll = die(r.generator());
class VELK_EXPORT Random {
public:
  // Seeds from 624 values of the random device "/dev/urandom". Throws
  // std::runtime_error (std::random_device's error) when it cannot be read.
  Random();

  // Seeds from the one value `seed`; same stream as Random({seed}).
  explicit Random(int seed);

  // Seeds from `seeds` in order; an empty list seeds like an empty text.
  explicit Random(std::vector<int> seeds);

  // Seeds from the bytes of `seed` packed four to a value, first byte in the
  // lowest bits, each byte sign-extended before it is shifted into place:
  //   "abcd"       => {0x64636261}       "abcde" => {0x64636261, 101}
  //   "abc"        => {6513249}          "\xFF"  => {-1}
  //   "\x80" "A"   => {-128}             "A\x80" => {-32703} (0xFFFF8041)
  explicit Random(const std::string& seed);

  // The engine; drawing from it advances this object's stream.
  std::mt19937& generator() { return m_generator; }

  // One value read straight from a random device "/dev/urandom" opened for
  // this call. Throws std::runtime_error when the device cannot be read.
  static std::uint32_t quick();

private:
  std::mt19937 m_generator;
};

} // namespace Utils
} // namespace velk
