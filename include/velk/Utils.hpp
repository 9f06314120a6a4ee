// SPDX-License-Identifier: Apache-2.0
/// \file
/// General utilities of velk_util, all in velk::Utils: text, environment and
/// shell commands, backtraces and random numbers.
#pragma once

#include <velk/Common.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <iosfwd>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace velk {
/// Text, environment and shell commands, backtraces and random numbers.
namespace Utils {

// ===================================================================
/// \name Strings and streams
///
/// Whitespace, here and in the wrappers and the splitter below, is exactly
/// space, `\t`, `\n`, `\v`, `\f` and `\r`, whatever the locale: NUL and
/// bytes from 0x80 up never are.
///
/// replaceAll, escapeJSON and hexDump use vector instructions where the CPU
/// has them. With the environment variable VELK_PORTABLE set to 1 before
/// their first call, the process runs their portable code instead; the
/// results are the same byte for byte.
/// @{

/// Extracts characters from `in` while the next one is whitespace. At the end
/// of the stream the peek sets eofbit; a failed stream is left as it is.
/// Throws only what `in` throws with its exceptions enabled.
VELK_EXPORT void eatwhitespace(std::istream& in);

/// Extracts the next character of `in` if it equals `c` and returns true;
/// otherwise extracts nothing and returns false. At the end of the stream
/// nothing matches, ``'\xFF'`` included. Throws only what `in` throws with its
/// exceptions enabled.
VELK_EXPORT bool eatcharacter(std::istream& in, char c);

/// Removes the whitespace at the start of `s`, in place. Never fails.
///
///     " \t\nab c " => "ab c "      "   " => ""      "\xA0a" => "\xA0a"
VELK_EXPORT void trimLeading(std::string& s);

/// Removes the whitespace at the end of `s`, in place. Never fails.
///
///     " ab c \r\n" => " ab c"      "   " => ""      "a\xA0" => "a\xA0"
VELK_EXPORT void trimTrailing(std::string& s);

/// `s` with every occurrence of `from` replaced by `to`, taken left to right
/// without overlap; the inserted text is never searched again. An empty
/// `from` returns `s` unchanged. Linear in the sizes of input and result.
///
///     ("aaa", "aa", "b") => "ba"     ("abc", "b", "bb") => "abbc"
///     ("abab", "ab", "") => ""       ("", "x", "y")     => ""
VELK_EXPORT std::string replaceAll(std::string s, const std::string& from, const std::string& to);

/// The readable form of a mangled symbol name ("_Z3fooi" => "foo(int)"), or
/// `name` unchanged when the runtime's demangler cannot read it ("main",
/// ""). Never fails.
VELK_EXPORT std::string demangle(const std::string& name);

/// The column count of the terminal on standard input (0 if the terminal says
/// so), or 80 when standard input is not a terminal or cannot be asked. Never
/// fails.
VELK_EXPORT int screenWidth();

/// `longitude` (degrees) folded into (-180, 180]: -180 => 180, 540 => 180,
/// 190 => -170, -360 => -0.0. A NaN passes through; an infinity gives NaN.
/// Never fails.
VELK_EXPORT double normalizeLongitude(double longitude);
/// @}

// ===================================================================
/// \name Base64
///
/// Standard Base64 (RFC 4648 section 4): the alphabet A-Z a-z 0-9 "+" "/",
/// "=" as the pad character, no line breaks. The encoder and the decoder
/// each come in three forms: one that returns a new object, one that writes
/// into memory the caller provides (at least as much as the size function
/// beside it gives), and one that appends to the caller's std::string. The
/// second is the fastest, as it neither allocates nor fills its result with
/// zeros first; all three give the same bytes. All are pure and run on any
/// number of threads at once. They use AVX-512 (with VBMI) or AVX2 where the
/// processor has them and NEON on aarch64, and give the same results
/// without; setting the environment variable VELK_PORTABLE to 1 before the
/// first call makes the process use the portable code (read once, at the
/// first call).
/// @{

/// The Base64 text of the `count` bytes at `data`, padded with "=" to
/// 4 * ceil(count / 3) characters. `data` is not read when `count` is 0.
/// Never fails, apart from running out of memory.
///
///     "foobar" => "Zm9vYmFy"   "fooba" => "Zm9vYmE="   "f" => "Zg=="   "" => ""
VELK_EXPORT std::string base64_encode(const unsigned char* data, unsigned long count);

/// The bytes encoded by the leading run of Base64 characters of `text`. Never
/// fails: decoding stops at the first byte that is not one of the 64 alphabet
/// characters (whatever the locale), so at the first "=", line break or other
/// whitespace, and at the URL-safe "-" and "_"; what follows is ignored.
/// Callers strip whitespace from wrapped (MIME) text first. Padding, length and
/// the unused bits of a last partial group are not checked: a partial group of
/// two or three characters gives one or two bytes, a single character none.
///
///     "Zm9vYmFy" => "foobar"   "Zm9vYmE" => "fooba"   "Zg==" => "f"
///     "QQ==QUJD" => "A"        "Zm9v YmFy" => "foo"   "Zm9v\nYmFy" => "foo"
///     "-_ab" => ""             "Q" => ""              "=QUJD" => ""
VELK_EXPORT std::vector<unsigned char> base64_decode(const std::string& text);

/// The length of the Base64 text of `count` bytes, 4 * ceil(count / 3):
/// exactly what base64_encode returns and base64_encode_to writes. Where that
/// does not fit in std::size_t (a `count` past three quarters of the address
/// space) it is SIZE_MAX, which no buffer can hold. Never fails.
///
///     0 => 0    1 => 4    3 => 4    4 => 8    65536 => 87384
VELK_EXPORT std::size_t base64_encoded_size(std::size_t count);

/// Writes the Base64 text of the `count` bytes at `data` to `out`, the same
/// characters as base64_encode(data, count) and no terminating NUL, and
/// returns their number, base64_encoded_size(count). The caller provides
/// `out` with room for that many characters, not overlapping the input;
/// nothing past them is written. With `count` 0 neither pointer is used.
/// Never fails.
VELK_EXPORT std::size_t base64_encode_to(const unsigned char* data, std::size_t count, char* out);

/// Appends the Base64 text of the `count` bytes at `data` to `text`, which
/// keeps what it held; `data` must not point into `text`. Throws
/// std::length_error when the result would pass text.max_size(), and
/// std::bad_alloc when memory runs out; `text` is then unchanged.
VELK_EXPORT void base64_encode_append(const unsigned char* data, std::size_t count,
                                      std::string& text);

/// The most bytes base64_decode_to writes for a text of `length`
/// characters: 3 bytes for every 4 characters, and 0, 1 or 2 for a last
/// partial group of 1, 2 or 3. That is exactly the decoded length of a text
/// made only of alphabet characters; a text that stops earlier decodes to
/// less. Never fails.
///
///     0 => 0    1 => 0    2 => 1    3 => 2    4 => 3    87384 => 65538
VELK_EXPORT std::size_t base64_decoded_bound(std::size_t length);

/// Decodes `text` as base64_decode does (up to the first byte outside the
/// alphabet), writes the bytes to `out` and returns their number. The
/// caller provides `out` with room for base64_decoded_bound(text.size())
/// bytes, not overlapping `text` (null where that bound is 0): all of them
/// may be written, and those past the returned number are left with
/// unspecified values. Never fails.
///
///     "Zm9vYmFy" => 6, "foobar"     "Zm9v YmFy" => 3, "foo"     "Q" => 0
VELK_EXPORT std::size_t base64_decode_to(std::string_view text, unsigned char* out);

/// Appends the bytes that base64_decode(text) gives to `bytes`, which keeps
/// what it held; `text` must not be a view into `bytes`. Throws
/// std::length_error when the bound would pass bytes.max_size(), and
/// std::bad_alloc when memory runs out; `bytes` is then unchanged.
VELK_EXPORT void base64_decode_append(std::string_view text, std::string& bytes);
/// @}

// ===================================================================
/// \name Escaping
/// @{

/// `text` made safe to stand between the double quotes of a JSON string: the
/// bytes 0x00 to 0x1F become `\u00XX` (upper-case hex), except tab, newline,
/// form feed and carriage return, which become `\t`, `\n`, `\f` and `\r`;
/// the double quote becomes `\"` and the backslash `\\` (two). Every other byte (DEL, '/',
/// UTF-8 sequences) is copied, and no quotes are added. Never fails.
///
///     say "hi"  => say \"hi\"      a<TAB>b => a\tb      <NUL> => \u0000
VELK_EXPORT std::string escapeJSON(const std::string& text);

/// The most bytes escapeJSONTo writes for a text of `length` bytes:
/// 6 * length, as when every byte is a control character written `\u00XX`.
/// Where that does not fit in std::size_t it is SIZE_MAX, which no buffer can
/// hold. Never fails.
VELK_EXPORT std::size_t escapeJSONBound(std::size_t length);

/// Writes what escapeJSON(text) returns to `out`, with no terminating NUL,
/// and returns its length. The caller provides `out` with room for
/// escapeJSONBound(text.size()) bytes, not overlapping `text`: all of them
/// may be written, and those past the returned length are left with
/// unspecified values. Never fails.
///
///     say "hi"  => 10 bytes, say \"hi\"
VELK_EXPORT std::size_t escapeJSONTo(std::string_view text, char* out);

/// Appends what escapeJSON(text) returns to `out`, which keeps what it held;
/// `text` must not be a view into `out`. Throws std::length_error when the
/// result would pass out.max_size(), and std::bad_alloc when memory runs
/// out; `out` is then unchanged.
VELK_EXPORT void escapeJSONAppend(std::string_view text, std::string& out);

/// `text` with its non-printing bytes made visible: `\a`, `\b`, `\n`, `\v`
/// and `\r` get their short escapes, every other byte below 0x20 and every
/// byte from 0x80 up becomes `\x` and two lower-case hex digits, and 0x20 to 0x7F
/// (backslash and DEL included) are copied, so the result cannot always be
/// turned back. Never fails.
///
///     a<TAB>b => a\x09b      <ESC> => \x1b      <0xE9> => \xe9      <FF> => \x0c
VELK_EXPORT std::string escapeNonprinting(const std::string& text);
/// @}

// ===================================================================
/// \name Word wrapping
///
/// Both wrappers count widths in bytes, not characters. `firstLength` is the
/// width of the first line; 0 means `lineLength`. A `lineLength` of 0 means
/// no limit for every line after the first (a non-zero `firstLength` still
/// holds for the first). Neither throws.
/// @{

/// The words of `text` (runs of non-whitespace) re-flowed into lines of at
/// most the width, joined by single spaces; a word longer than the width is
/// cut into pieces of the width. Whitespace-only text gives no lines.
///
///     ("The quick brown fox jumps over the lazy dog", 10)
///         => "The quick", "brown fox", "jumps over", "the lazy", "dog"
///     ("abcdefghijklmnop qr", 5, 3) => "abc", "defgh", "ijklm", "nop", "qr"
VELK_EXPORT std::vector<std::string> wordWrap(const std::string& text, unsigned long lineLength,
                                              unsigned long firstLength = 0);

/// `text` sliced into unchanged stretches of at most the width, so that the
/// lines joined give `text` back. A line ends after the last whitespace run
/// in its window that is followed by a non-whitespace byte; with no such
/// place it is cut at the window's end.
///
///     ("The quick brown fox jumps over the lazy dog", 10)
///         => "The quick ", "brown fox ", "jumps ", "over the ", "lazy dog"
///     ("aaaa    bbbb", 6) => "aaaa  ", "  bbbb"
VELK_EXPORT std::vector<std::string> wordWrap2(const std::string& text, unsigned long lineLength,
                                               unsigned long firstLength = 0);
/// @}

// ===================================================================
/// \name Hex dump
/// @{

/// The `count` bytes at `data` as a hex dump, sixteen bytes a line: the
/// offset (`"0x%06x "`), each byte as `"%02X "`, three spaces for each missing
/// byte of a short last line, then the bytes between bars with "." for each
/// byte the current locale's isprint rejects. Every line ends with `"\n"`; the
/// opening bar stands at index 57 while the offset has six digits (below
/// 16 MiB). `count` 0 gives "" without reading `data`. Never fails.
///
///     "Hello, world!\n\0\xFF" gives the one line
///     0x000000 48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 0A 00 FF |Hello, world!...|
VELK_EXPORT std::string hexDump(const char* data, unsigned long count);

/// As above, with the offset column starting at `firstOffset`, so that a large
/// input can be dumped block by block (blocks a multiple of 16 bytes). The
/// offsets count in 64 bits: past 4 GiB they go on with more digits
/// (0xfffffff0 is followed by 0x100000000), never back to 0.
/// hexDump(data, count) equals hexDump(data, count, 0).
///
///     ("\x01", 1, 0x12345678) gives
///     0x12345678 01                                              |.|
VELK_EXPORT std::string hexDump(const char* data, unsigned long count, std::uint32_t firstOffset);

/// As above, with a 64-bit first offset, so that the dump of a range past
/// 4 GiB can start where it lies: hexDump64(data, count, offset) equals
/// hexDump(data, count, offset) for every 32-bit offset, and past
/// 0xffffffff the offsets have more digits, up to sixteen (they count
/// modulo 2^64, so only a dump that runs past 0xffffffffffffffff starts
/// again at 0x000000). `count` 0 gives "" without reading `data`. Never
/// fails, apart from running out of memory.
///
///     ("\x01", 1, 0x123456789a) gives
///     0x123456789a 01                                              |.|
VELK_EXPORT std::string hexDump64(const char* data, std::size_t count, std::uint64_t firstOffset);
/// @}

// ===================================================================
/// \name Word splitting
/// @{

/// The words of `text` as a very small shell splits them, with no expansion:
/// whitespace separates words, double quotes group, and a backslash makes the
/// next character ordinary (inside quotes only before ``'"'`` or ``'\\'``; before any
/// other character both are kept). The single quote is ordinary. Never
/// fails: an unterminated quote drops the word it is in, a trailing backslash
/// is dropped, and empty words are never returned.
///
///     say "hello world"  => say | hello world      a "" b      => a | b
///     a\ b               => a b                    a b "c      => a | b
VELK_EXPORT std::vector<std::string> simpleWordexp(const std::string& text);
/// @}

// ===================================================================
/// \name Environment and shell commands
///
/// The environment is process-wide and none of these functions lock it:
/// `getenv`, `setenv` and `unsetenv` are not thread-safe. A `setenv` or
/// `unsetenv` must not run while another thread reads or changes the
/// environment (including through the C library's `getenv` or a command being started).
/// @{

/// Looks up the environment variable `name`. Returns 0 and assigns its value
/// to `value` when the variable is set (a variable set to "" counts as set);
/// returns -1 and makes `value` empty when it is not. A name containing a NUL
/// byte names no variable (the system would read only the part before it).
/// Throws only std::bad_alloc.
VELK_EXPORT int getenv(const std::string& name, std::string& value);

/// Sets the environment variable `name` to `value`, replacing any value it
/// had. Returns 0, or -1 when the system refuses: `name` is empty or contains
/// '=' or a NUL byte, or memory runs out. A `value` containing a NUL byte is
/// refused (-1, errno EINVAL) and the environment left as it was.
VELK_EXPORT int setenv(const std::string& name, const std::string& value);

/// Removes the environment variable `name`; removing one that is not set
/// succeeds. Returns 0, or -1 when `name` is empty or contains '=' or a NUL
/// byte (nothing is removed).
VELK_EXPORT int unsetenv(const std::string& name);

/// Starts `command` through the system shell with a pipe to it: `mode` "r"
/// reads the command's standard output, "w" writes its standard input. The
/// command goes to the system's popen unchanged, the mode (up to a NUL) with
/// 'e' added unless it holds one: the pipe is close-on-exec, so commands that
/// other threads start meanwhile do not inherit it. A command containing a NUL
/// byte is not started (null, errno EINVAL). Returns the pipe stream,
/// which the caller hands to `portable_pclose` exactly once, or null when the
/// pipe or the shell cannot be started or `mode` is not accepted.
VELK_EXPORT std::FILE* portable_popen(const std::string& command, const std::string& mode);

/// Closes a stream from `portable_popen` and waits for its command to end.
/// Returns the command's exit code (0 to 255), or 128 + N when signal N ended
/// it, as the shells report it ("kill -TERM $$" gives 143). Throws
/// std::runtime_error("Error closing pipe for subprocess") when the command's
/// status cannot be collected (e.g. with SIGCHLD ignored); the stream is
/// closed all the same. A stream that does not come from `portable_popen` must
/// not be passed.
VELK_EXPORT int portable_pclose(std::FILE* stream);

/// Runs `command` through the system shell and captures every byte it writes
/// to standard output into `output`, NUL bytes included. `output` is made
/// empty first, so it is empty after every failure. The command text goes to
/// the shell unchanged; one containing a NUL byte is not started (1, as
/// below). Its standard error is neither captured nor redirected.
///
/// Returns 1 when the command cannot be started (indistinguishable from a
/// command that exits with 1), otherwise the status `portable_pclose` gives:
///
///     "echo hello"         => 0,   output "hello\n"
///     "exit 3"             => 3,   output ""
///     "no-such-command"    => 127, output "" (the shell's message goes to stderr)
///     "kill -KILL $$"      => 137, output ""
///
/// Throws std::runtime_error("Error closing pipe for subprocess") like
/// `portable_pclose`.
VELK_EXPORT int run_shell_command(const std::string& command, std::string& output);
/// @}

// ===================================================================
/// \name Backtrace
/// @{

/// One frame of a captured stack.
struct BacktraceEntry {
  /// Path of the loaded image that holds `addr`, as the dynamic linker
  /// reports it; for the program itself the real path of its file (links
  /// resolved), whatever argv[0] it was started by. Empty when no image holds
  /// it.
  std::string libname;
  /// The return address captured for the frame.
  void* addr = nullptr;
  /// Raw (mangled) name of the exported symbol that holds `addr`; empty when
  /// the image has no such symbol or no image holds it.
  std::string symname;
  /// Bytes from the start of the symbol to `addr`, or, when the image was
  /// found without a symbol, `addr` less the image's load bias (0 for a
  /// program linked without PIE): the address in the image's file, so that
  /// `addr2line -e libname` given it in hexadecimal names the line. 0 when no
  /// image holds `addr`. Computed on the low 32 bits.
  std::int32_t offset = 0;
};

/// Captures the calling thread's stack, at most 100 frames, innermost first:
/// the first entry is the frame of `backtraceImpl` itself (AddressSanitizer,
/// which intercepts the capture, puts a frame of its own ahead of it). Only
/// symbols in an image's dynamic symbol table are found, so a program that
/// wants its own function names is linked with -rdynamic. Empty when nothing
/// could be captured; throws only std::bad_alloc.
VELK_EXPORT std::deque<BacktraceEntry> backtraceImpl();

/// The calling thread's stack as printable lines, innermost first, starting
/// with the frame of `backtrace` itself (so at most 99 lines). Each line is
/// the frame number left-aligned in 4 columns, the image path padded to the
/// longest path of the capture plus 2, the demangled symbol (or "0x" and the
/// address in 16 hexadecimal digits when there is no symbol), " + " and the
/// offset in decimal. For example:
///
///     0   /usr/lib/libvelk_util.so.1  velk::Utils::backtrace[abi:cxx11]() + 43
///     1   /usr/bin/tool               0x00005612a3c0119e + 4510
///     2   ???                         0x00007f3e5c001008 + 0
///     3   /usr/bin/tool               main + 18
///
/// An image found without a symbol shows the address and its offset in the
/// image's file (see BacktraceEntry::offset); a frame outside every image
/// shows "???" and " + 0".
/// Throws only std::bad_alloc.
VELK_EXPORT std::vector<std::string> backtrace();
/// @}

// ===================================================================
/// \name Random numbers
/// @{

/// Seeds the process-wide generator of the system's `rand` with `seed`
/// (`srand(seed)`). Not thread-safe, like `srand` itself.
VELK_EXPORT void random_seed(unsigned int seed);

/// One draw of `rand` mapped linearly onto [minimum, maximum]:
/// minimum + (maximum - minimum) / 2147483647.0 * rand(). A draw of 0 gives
/// exactly `minimum`; the largest draw gives `maximum` up to rounding (the
/// result is not clamped). `minimum` > `maximum` maps onto the reversed range.
/// The operations run in that order and none is fused, so one draw maps onto
/// the same bits on every machine with IEEE doubles; which draws a seed gives
/// is up to the C library's `rand`. Shares the process-wide `rand` state,
/// without locking. Never fails.
VELK_EXPORT double random(double minimum, double maximum);

/// A 32-bit Mersenne Twister seeded through std::seed_seq, so that the same
/// seed gives the same stream on every conforming platform. One object per
/// thread, or serialise access to a shared one.
///
///     Utils::Random r(42);
///     std::uniform_int_distribution<int> die(1, 6);
///     int roll = die(r.generator());
class VELK_EXPORT Random {
public:
  /// Seeds from 624 values of the random device "/dev/urandom". Throws
  /// std::runtime_error (std::random_device's error) when it cannot be read.
  Random();

  /// Seeds from the one value `seed`; same stream as Random({seed}). Throws
  /// only std::bad_alloc.
  explicit Random(int seed);

  /// Seeds from `seeds` in order; an empty list seeds like an empty text.
  /// Throws only std::bad_alloc.
  explicit Random(std::vector<int> seeds);

  /// Seeds from the bytes of `seed` packed four to a value, first byte in the
  /// lowest bits, each byte sign-extended before it is shifted into place.
  /// Throws only std::bad_alloc.
  ///
  ///     "abcd"       => {0x64636261}       "abcde" => {0x64636261, 101}
  ///     "abc"        => {6513249}          "\xFF"  => {-1}
  ///     "\x80" "A"   => {-128}             "A\x80" => {-32703} (0xFFFF8041)
  explicit Random(const std::string& seed);

  /// The engine; drawing from it advances this object's stream. Never fails.
  std::mt19937& generator() { return m_generator; }

  /// One value read straight from a random device "/dev/urandom" opened for
  /// this call. Throws std::runtime_error when the device cannot be read.
  static std::uint32_t quick();

private:
  std::mt19937 m_generator;
};
/// @}

} // namespace Utils
} // namespace velk
