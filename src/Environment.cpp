// SPDX-License-Identifier: Apache-2.0
// The environment and shell commands of velk::Utils: getenv, setenv and
// unsetenv, portable_popen and portable_pclose, and run_shell_command.

#include <velk/Utils.hpp>

#include <stdlib.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace velk {
namespace Utils {

// The names below hide the system's functions of the same names inside
// velk::Utils, hence the explicit global scope.

namespace {

// The system reads a name, a value or a command up to its first NUL byte, so
// one holding a NUL would stand for a shorter one: a name names no variable,
// a value is not stored, a command is not started.
bool hasNul(const std::string& name) { return name.find('\0') != std::string::npos; }

} // namespace

int getenv(const std::string& name, std::string& value) {
  const char* found = hasNul(name) ? nullptr : ::getenv(name.c_str());
  if (!found) {
    value.clear();
    return -1;
  }
  value = found;
  return 0;
}

int setenv(const std::string& name, const std::string& value) {
  if (hasNul(name))
    return -1;
  // The system would store the value cut at the NUL: a silently shorter one.
  if (hasNul(value)) {
    errno = EINVAL;
    return -1;
  }
  return ::setenv(name.c_str(), value.c_str(), 1);
}

int unsetenv(const std::string& name) { return hasNul(name) ? -1 : ::unsetenv(name.c_str()); }

std::FILE* portable_popen(const std::string& command, const std::string& mode) {
  // The shell would run only the text before the NUL, another command.
  if (hasNul(command)) {
    errno = EINVAL;
    return nullptr;
  }
  // Close-on-exec keeps our end of the pipe out of every command that
  // another thread starts while this one runs: a stray copy of a write end
  // would keep the command's input open after `portable_pclose`.
  std::string closeOnExec = mode.c_str();
  if (closeOnExec.find('e') == std::string::npos)
    closeOnExec += 'e';
  return ::popen(command.c_str(), closeOnExec.c_str());
}

int portable_pclose(std::FILE* stream) {
  const int status = ::pclose(stream);
  if (status == -1)
    throw std::runtime_error("Error closing pipe for subprocess");
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  // pclose waits only for termination, so the command was ended by a signal.
  // Reporting 0 here would pass a crash off as success.
  return 128 + WTERMSIG(status);
}

int run_shell_command(const std::string& command, std::string& output) {
  output.clear();
  if (hasNul(command))
    return 1; // as portable_popen: the text before the NUL is another command
  // "e" keeps our end of the pipe out of processes that other threads start
  // meanwhile; a stray copy of it would outlive the command.
  std::FILE* stream = ::popen(command.c_str(), "re");
  if (!stream)
    return 1;
  try {
    // fread, unlike a line reader, keeps NUL bytes and needs no end-of-line
    // to hand over a chunk.
    char chunk[4096];
    for (;;) {
      errno = 0;
      const std::size_t got = std::fread(chunk, 1, sizeof chunk, stream);
      output.append(chunk, got);
      if (got == sizeof chunk)
        continue;
      if (std::ferror(stream) && errno == EINTR) {
        std::clearerr(stream);
        continue;
      }
      break;
    }
  } catch (...) {
    // Out of memory: still reap the command, then report the real failure.
    ::pclose(stream);
    throw;
  }
  return portable_pclose(stream);
}

} // namespace Utils
} // namespace velk
