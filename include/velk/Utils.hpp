// General utilities of velk_util: text, environment and shell commands,
// backtraces and random numbers. Everything here lives in velk::Utils
// except the ranged draw over the system's rand (`velk::random`,
// `velk::random_seed`).
#pragma once

#include <velk/Common.hpp>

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
//
// Standard Base64 (RFC 4648 section 4): the alphabet A-Z a-z 0-9 "+" "/",
// "=" as the pad character, no line breaks. Both functions are pure and run
// on any number of threads at once. They use AVX-512 (with VBMI) or AVX2
// where the processor has them, and give the same results without; setting
// the environment variable VELK_BASE64_PORTABLE to 1 before the first call
// makes the process use the portable code (read once, at the first call).

// The Base64 text of the `count` bytes at `data`, padded with "=" to
// 4 * ceil(count / 3) characters. `data` is not read when `count` is 0.
// Never fails, apart from running out of memory.
//   "foobar" => "Zm9vYmFy"   "fooba" => "Zm9vYmE="   "f" => "Zg=="   "" => ""
VELK_EXPORT std::string base64_encode(const unsigned char* data, unsigned long count);

// The bytes encoded by the leading run of Base64 characters of `text`. Never
// fails: decoding stops at the first byte that is not one of the 64 alphabet
// characters (whatever the locale), so at the first "=", line break or other
// whitespace, and at the URL-safe "-" and "_"; what follows is ignored.
// Callers strip whitespace from wrapped (MIME) text first. Padding, length and
// the unused bits of a last partial group are not checked: a partial group of
// two or three characters gives one or two bytes, a single character none.
//   "Zm9vYmFy" => "foobar"   "Zm9vYmE" => "fooba"   "Zg==" => "f"
//   "QQ==QUJD" => "A"        "Zm9v YmFy" => "foo"   "Zm9v\nYmFy" => "foo"
//   "-_ab" => ""             "Q" => ""              "=QUJD" => ""
VELK_EXPORT std::vector<unsigned char> base64_decode(const std::string& text);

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

} // namespace Utils
} // namespace velk
