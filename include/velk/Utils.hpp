// General utilities of velk_util: text, environment and shell commands,
// backtraces and random numbers. Everything here lives in velk::Utils
// except the ranged draw over the system's rand (`velk::random`,
// `velk::random_seed`).
#pragma once

#include <velk/Common.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace velk {
namespace Utils {

// ===================================================================
// Strings and streams
// ===================================================================
//
// Whitespace, here and in the wrappers and the splitter below, is exactly
// space, \t, \n, \v, \f and \r, whatever the locale: NUL and bytes from
// 0x80 up never are.
//
// replaceAll, escapeJSON and hexDump use vector instructions where the CPU
// has them. With the environment variable VELK_PORTABLE set (to anything)
// before their first call, the process runs their portable code instead;
// the results are the same byte for byte.

// Extracts characters from `in` while the next one is whitespace. At the end
// of the stream the peek sets eofbit; a failed stream is left as it is.
VELK_EXPORT void eatwhitespace(std::istream& in);

// Extracts the next character of `in` if it equals `c` and returns true;
// otherwise extracts nothing and returns false. At the end of the stream
// nothing matches, '\xFF' included.
VELK_EXPORT bool eatcharacter(std::istream& in, char c);

// Removes the whitespace at the start of `s`, in place.
//   " \t\nab c " => "ab c "      "   " => ""      "\xA0a" => "\xA0a"
VELK_EXPORT void trimLeading(std::string& s);

// Removes the whitespace at the end of `s`, in place.
//   " ab c \r\n" => " ab c"      "   " => ""      "a\xA0" => "a\xA0"
VELK_EXPORT void trimTrailing(std::string& s);

// `s` with every occurrence of `from` replaced by `to`, taken left to right
// without overlap; the inserted text is never searched again. An empty
// `from` returns `s` unchanged. Linear in the sizes of input and result.
//   ("aaa", "aa", "b") => "ba"     ("abc", "b", "bb") => "abbc"
//   ("abab", "ab", "") => ""       ("", "x", "y")     => ""
VELK_EXPORT std::string replaceAll(std::string s, const std::string& from, const std::string& to);

// The readable form of a mangled symbol name ("_Z3fooi" => "foo(int)"), or
// `name` unchanged when the runtime's demangler cannot read it ("main",
// ""). Never fails.
VELK_EXPORT std::string demangle(const std::string& name);

// The column count of the terminal on standard input (0 if the terminal says
// so), or 80 when standard input is not a terminal or cannot be asked.
VELK_EXPORT int screenWidth();

// `longitude` (degrees) folded into (-180, 180]: -180 => 180, 540 => 180,
// 190 => -170, -360 => -0.0. A NaN passes through; an infinity gives NaN.
VELK_EXPORT double normalizeLongitude(double longitude);

// ===================================================================
// Base64
// ===================================================================

// ===================================================================
// Escaping
// ===================================================================

// `text` made safe to stand between the double quotes of a JSON string: the
// bytes 0x00 to 0x1F become \u00XX (upper-case hex), except tab, newline,
// form feed and carriage return, which become \t, \n, \f and \r; the double
// quote becomes \" and the backslash \\ (two). Every other byte (DEL, '/',
// UTF-8 sequences) is copied, and no quotes are added. Never fails.
//   say "hi"  => say \"hi\"      a<TAB>b => a\tb      <NUL> => \u0000
VELK_EXPORT std::string escapeJSON(const std::string& text);

// `text` with its non-printing bytes made visible: \a, \b, \n, \v and \r
// get their short escapes, every other byte below 0x20 and every byte from
// 0x80 up becomes "\x" and two lower-case hex digits, and 0x20 to 0x7F
// (backslash and DEL included) are copied, so the result cannot always be
// turned back. Never fails.
//   a<TAB>b => a\x09b      <ESC> => \x1b      <0xE9> => \xe9      <FF> => \x0c
VELK_EXPORT std::string escapeNonprinting(const std::string& text);

// ===================================================================
// Word wrapping
// ===================================================================
//
// Both wrappers count widths in bytes, not characters. `firstLength` is the
// width of the first line; 0 means `lineLength`. A `lineLength` of 0 means
// no limit for every line after the first (a non-zero `firstLength` still
// holds for the first). Neither throws.

// The words of `text` (runs of non-whitespace) re-flowed into lines of at
// most the width, joined by single spaces; a word longer than the width is
// cut into pieces of the width. Whitespace-only text gives no lines.
//   ("The quick brown fox jumps over the lazy dog", 10)
//       => "The quick", "brown fox", "jumps over", "the lazy", "dog"
//   ("abcdefghijklmnop qr", 5, 3) => "abc", "defgh", "ijklm", "nop", "qr"
VELK_EXPORT std::vector<std::string> wordWrap(const std::string& text, unsigned long lineLength,
                                              unsigned long firstLength = 0);

// `text` sliced into unchanged stretches of at most the width, so that the
// lines joined give `text` back. A line ends after the last whitespace run
// in its window that is followed by a non-whitespace byte; with no such
// place it is cut at the window's end.
//   ("The quick brown fox jumps over the lazy dog", 10)
//       => "The quick ", "brown fox ", "jumps ", "over the ", "lazy dog"
//   ("aaaa    bbbb", 6) => "aaaa  ", "  bbbb"
VELK_EXPORT std::vector<std::string> wordWrap2(const std::string& text, unsigned long lineLength,
                                               unsigned long firstLength = 0);

// ===================================================================
// Hex dump
// ===================================================================

// The `count` bytes at `data` as a hex dump, sixteen bytes a line: the
// offset ("0x%06x "), each byte as "%02X ", three spaces for each missing
// byte of a short last line, then the bytes between bars with "." for each
// byte the current locale's isprint rejects. Every line ends with "\n"; the
// opening bar stands at index 57 while the offset has six digits (below
// 16 MiB). `count` 0 gives "" without reading `data`. Never fails.
//   "Hello, world!\n\0\xFF" gives the one line
//   0x000000 48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 0A 00 FF |Hello, world!...|
VELK_EXPORT std::string hexDump(const char* data, unsigned long count);

// As above, with the offset column starting at `firstOffset` and wrapping as
// a 32-bit count does (0xfffffff0 is followed by 0x000000), so that a large
// input can be dumped block by block (blocks a multiple of 16 bytes).
// hexDump(data, count) equals hexDump(data, count, 0).
//   ("\x01", 1, 0x12345678) gives
//   0x12345678 01                                              |.|
VELK_EXPORT std::string hexDump(const char* data, unsigned long count, std::uint32_t firstOffset);

// ===================================================================
// Word splitting
// ===================================================================

// The words of `text` as a very small shell splits them, with no expansion:
// whitespace separates words, double quotes group, and a backslash makes the
// next character ordinary (inside quotes only before '"' or '\\'; before any
// other character both are kept). The single quote is ordinary. Never
// fails: an unterminated quote drops the word it is in, a trailing backslash
// is dropped, and empty words are never returned.
//   say "hello world"  => say | hello world      a "" b      => a | b
//   a\ b               => a b                    a b "c      => a | b
VELK_EXPORT std::vector<std::string> simpleWordexp(const std::string& text);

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
