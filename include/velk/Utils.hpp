// General utilities of velk_util: text, environment and shell commands,
// backtraces and random numbers. Everything here lives in velk::Utils
// except the ranged draw over the system's rand (`velk::random`,
// `velk::random_seed`).
#pragma once

#include <velk/Common.hpp>

#include <cstdint>
#include <cstdio>
#include <deque>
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

// The environment is process-wide and none of these functions lock it:
// `getenv`, `setenv` and `unsetenv` are not thread-safe. A `setenv` or
// `unsetenv` must not run while another thread reads or changes the
// environment (including through `::getenv` or a command being started).

// Looks up the environment variable `name`. Returns 0 and assigns its value
// to `value` when the variable is set (a variable set to "" counts as set);
// returns -1 and makes `value` empty when it is not.
VELK_EXPORT int getenv(const std::string& name, std::string& value);

// Sets the environment variable `name` to `value`, replacing any value it
// had. Returns 0, or -1 when the system refuses: `name` is empty or contains
// '=', or memory runs out.
VELK_EXPORT int setenv(const std::string& name, const std::string& value);

// Removes the environment variable `name`; removing one that is not set
// succeeds. Returns 0, or -1 when `name` is empty or contains '='.
VELK_EXPORT int unsetenv(const std::string& name);

// Starts `command` through the system shell with a pipe to it: `mode` "r"
// reads the command's standard output, "w" writes its standard input. Both
// texts go to the system's popen unchanged. Returns the pipe stream, which
// the caller hands to `portable_pclose` exactly once, or null when the pipe
// or the shell cannot be started or `mode` is not accepted.
VELK_EXPORT std::FILE* portable_popen(const std::string& command, const std::string& mode);

// Closes a stream from `portable_popen` and waits for its command to end.
// Returns the command's exit code (0 to 255), or 128 + N when signal N ended
// it, as the shells report it ("kill -TERM $$" gives 143). Throws
// std::runtime_error("Error closing pipe for subprocess") when the command's
// status cannot be collected (e.g. with SIGCHLD ignored); the stream is
// closed all the same. A stream that does not come from `portable_popen` must
// not be passed.
VELK_EXPORT int portable_pclose(std::FILE* stream);

// Runs `command` through the system shell and captures every byte it writes
// to standard output into `output`, NUL bytes included. `output` is made
// empty first, so it is empty after every failure. The command text goes to
// the shell unchanged (up to its first NUL); its standard error is neither
// captured nor redirected.
//
// Returns 1 when the command cannot be started (indistinguishable from a
// command that exits with 1), otherwise the status `portable_pclose` gives:
//
//   "echo hello"         => 0,   output "hello\n"
//   "exit 3"             => 3,   output ""
//   "no-such-command"    => 127, output "" (the shell's message goes to stderr)
//   "kill -KILL $$"      => 137, output ""
//
// Throws std::runtime_error("Error closing pipe for subprocess") like
// `portable_pclose`.
VELK_EXPORT int run_shell_command(const std::string& command, std::string& output);

// ===================================================================
// Backtrace
// ===================================================================

// One frame of a captured stack.
struct BacktraceEntry {
  // Path of the loaded image that holds `addr`, as the dynamic linker
  // reports it; empty when no image holds it.
  std::string libname;
  // The return address captured for the frame.
  void* addr = nullptr;
  // Raw (mangled) name of the exported symbol that holds `addr`; empty when
  // the image has no such symbol or no image holds it.
  std::string symname;
  // Bytes from the start of the symbol to `addr`, or, when the image was
  // found without a symbol, from the image's load address (the form
  // `addr2line -e libname` takes); 0 when no image holds `addr`. Computed on
  // the low 32 bits.
  std::int32_t offset = 0;
};

// Captures the calling thread's stack, at most 100 frames, innermost first:
// the first entry is the frame of `backtraceImpl` itself (AddressSanitizer,
// which intercepts the capture, puts a frame of its own ahead of it). Only
// symbols in an image's dynamic symbol table are found, so a program that
// wants its own function names is linked with -rdynamic. Empty when nothing
// could be captured; throws only std::bad_alloc.
VELK_EXPORT std::deque<BacktraceEntry> backtraceImpl();

// The calling thread's stack as printable lines, innermost first, starting
// with the frame of `backtrace` itself (so at most 99 lines). Each line is
// the frame number left-aligned in 4 columns, the image path padded to the
// longest path of the capture plus 2, the demangled symbol (or "0x" and the
// address in 16 hexadecimal digits when there is no symbol), " + " and the
// offset in decimal. For example:
//
//   0   /usr/lib/libvelk_util.so.1  velk::Utils::backtrace[abi:cxx11]() + 43
//   1   /usr/bin/tool               0x00005612a3c0119e + 4510
//   2   ???                         0x00007f3e5c001008 + 0
//   3   /usr/bin/tool               main + 18
//
// An image found without a symbol shows the address and the offset from the
// image's load address; a frame outside every image shows "???" and " + 0".
// Throws only std::bad_alloc.
VELK_EXPORT std::vector<std::string> backtrace();

// ===================================================================
// Random numbers
// ===================================================================

} // namespace Utils
} // namespace velk
