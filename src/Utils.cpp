#include <velk/Utils.hpp>

#include "Base64Kernels.hpp"
#include "Portable.hpp"
#include "TextKernels.hpp"
#include "Whitespace.hpp"

#include <cxxabi.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace velk {
namespace Utils {

// ===================================================================
// Strings and streams
// ===================================================================

using detail::isWhitespace;

namespace {

// Whether the vector kernels of replaceAll, escapeJSON and hexDump may run
// (the tests compare both paths with the literal algorithms).
bool textVectorKernels() {
#if defined(__SSE2__)
  return !detail::portableRequested();
#else
  return false;
#endif
}

} // namespace

void eatwhitespace(std::istream& in) {
  using traits = std::istream::traits_type;
  for (int c = in.peek(); c != traits::eof() && isWhitespace(traits::to_char_type(c));
       c = in.peek())
    in.get();
}

bool eatcharacter(std::istream& in, char c) {
  // Compared as int_type, so the end-of-file value never equals '\xFF'.
  if (in.peek() != std::istream::traits_type::to_int_type(c))
    return false;
  in.get();
  return true;
}

void trimLeading(std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && isWhitespace(s[i]))
    ++i;
  s.erase(0, i);
}

void trimTrailing(std::string& s) {
  std::size_t n = s.size();
  while (n > 0 && isWhitespace(s[n - 1]))
    --n;
  s.resize(n);
}

namespace {

// Finds the non-overlapping occurrences of one pattern, left to right. The
// common path is a vector filter on the pattern's first and last byte with
// a check of the bytes between; a pattern and text built to make that filter
// pass everywhere (periodic ones) would cost time proportional to their
// product, so once the checks outweigh the scanned bytes the search moves
// to Knuth-Morris-Pratt, which is linear for every input.
class PatternFinder {
public:
  explicit PatternFinder(std::string_view pattern) : m_pattern(pattern) {}

  // Start of the first occurrence in [from, end), or end.
  const char* find(const char* from, const char* end) {
    if (std::size_t(end - from) < m_pattern.size())
      return end;
    if (m_pattern.size() == 1) {
      const void* hit = std::memchr(from, m_pattern[0], std::size_t(end - from));
      return hit ? static_cast<const char*>(hit) : end;
    }
    return m_useKmp ? findKmp(from, end) : findFiltered(from, end);
  }

private:
  bool matchesAt(const char* candidate) {
    const std::size_t inner = m_pattern.size() - 2;
    m_checked += inner;
    return inner == 0 || std::memcmp(candidate + 1, m_pattern.data() + 1, inner) == 0;
  }

  // Checks outweigh the scan: switch for the rest of the search.
  bool overBudget() const { return m_checked > 4 * m_scanned + 4096; }

  const char* findFiltered(const char* from, const char* end) {
    const std::size_t m = m_pattern.size();
    const char first = m_pattern.front();
    const char last = m_pattern.back();
    // Candidate starts lie in [from, lastStart].
    const char* const lastStart = end - m;
    const char* p = from;
#if defined(__SSE2__)
    const __m128i firstV = _mm_set1_epi8(first);
    const __m128i lastV = _mm_set1_epi8(last);
    const auto candidates = [&](const char* at) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + (m - 1)));
      return _mm_and_si128(_mm_cmpeq_epi8(a, firstV), _mm_cmpeq_epi8(b, lastV));
    };
    for (; m_vector && lastStart - p >= 15; p += 16) {
      // Most text has no candidate for long stretches: skip 64 at a time.
      while (lastStart - p >= 63) {
        const __m128i any = _mm_or_si128(_mm_or_si128(candidates(p), candidates(p + 16)),
                                         _mm_or_si128(candidates(p + 32), candidates(p + 48)));
        if (_mm_movemask_epi8(any) != 0)
          break;
        p += 64;
        m_scanned += 64;
      }
      if (lastStart - p < 15)
        break;
      unsigned mask = unsigned(_mm_movemask_epi8(candidates(p)));
      m_scanned += 16;
      while (mask != 0) {
        const char* candidate = p + __builtin_ctz(mask);
        if (matchesAt(candidate))
          return candidate;
        mask &= mask - 1;
      }
      if (overBudget()) {
        m_useKmp = true;
        return findKmp(p + 16, end);
      }
    }
#endif
    for (; p <= lastStart; ++p) {
      ++m_scanned;
      if (p[0] != first || p[m - 1] != last)
        continue;
      if (matchesAt(p))
        return p;
      if (overBudget()) {
        m_useKmp = true;
        return findKmp(p + 1, end);
      }
    }
    return end;
  }

  const char* findKmp(const char* from, const char* end) {
    const std::size_t m = m_pattern.size();
    if (m_failure.empty()) {
      // m_failure[i]: length of the longest proper border of pattern[0..i].
      m_failure.assign(m, 0);
      for (std::size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && m_pattern[i] != m_pattern[k])
          k = m_failure[k - 1];
        if (m_pattern[i] == m_pattern[k])
          ++k;
        m_failure[i] = k;
      }
    }
    std::size_t k = 0;
    for (const char* p = from; p != end; ++p) {
      while (k > 0 && *p != m_pattern[k])
        k = m_failure[k - 1];
      if (*p == m_pattern[k] && ++k == m)
        return p + 1 - m;
    }
    return end;
  }

  std::string_view m_pattern;
  bool m_vector = textVectorKernels();
  std::vector<std::size_t> m_failure;
  std::size_t m_scanned = 0;
  std::size_t m_checked = 0;
  bool m_useKmp = false;
};

} // namespace

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  if (from.empty())
    return s;
  PatternFinder finder(from);
  const char* p = s.data();
  const char* const end = p + s.size();
  const char* hit = finder.find(p, end);
  if (hit == end)
    return s;

  if (to.size() <= from.size()) {
    // The result is no longer than `s`, our own copy: build it in place,
    // the write position never passing the read position.
    char* out = s.data() + (hit - p);
    do {
      std::memcpy(out, to.data(), to.size());
      out += to.size();
      p = hit + from.size();
      hit = finder.find(p, end);
      std::memmove(out, p, std::size_t(hit - p));
      out += hit - p;
    } while (hit != end);
    s.resize(std::size_t(out - s.data()));
    return s;
  }

  std::string result;
  result.reserve(s.size() + s.size() / 8);
  do {
    result.append(p, std::size_t(hit - p)).append(to);
    p = hit + from.size();
    hit = finder.find(p, end);
  } while (hit != end);
  result.append(p, std::size_t(end - p));
  return result;
}

std::string demangle(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  if (status != 0 || !readable)
    return name;
  return readable.get();
}

int screenWidth() {
  winsize size{};
  if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0)
    return 80;
  return size.ws_col;
}

double normalizeLongitude(double longitude) {
  const double x = std::fmod(longitude, 360.0);
  if (x <= -180.0)
    return x + 360.0;
  if (x > 180.0)
    return x - 360.0;
  return x;
}

// ===================================================================
// Base64
// ===================================================================

std::string base64_encode(const unsigned char* data, unsigned long count) {
  return detail::base64Encode(detail::base64Kernel(), data, count);
}

std::vector<unsigned char> base64_decode(const std::string& text) {
  return detail::base64Decode(detail::base64Kernel(), text.data(), text.size());
}

// ===================================================================
// Escaping
// ===================================================================

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

} // namespace

std::string escapeJSON(const std::string& text) {
  return detail::escapeJson(detail::textKernel(), text);
}

std::string escapeNonprinting(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x80) {
      result += c;
      continue;
    }
    result += '\\';
    switch (b) {
    case '\a':
      result += 'a';
      break;
    case '\b':
      result += 'b';
      break;
    case '\n':
      result += 'n';
      break;
    case '\v':
      result += 'v';
      break;
    case '\r':
      result += 'r';
      break;
    default:
      result += 'x';
      result += kLowerHex[b >> 4];
      result += kLowerHex[b & 15];
    }
  }
  return result;
}

// ===================================================================
// Word wrapping
// ===================================================================

namespace {

// A width of 0 after the first line means no limit.
constexpr unsigned long noLimitIfZero(unsigned long width) { return width == 0 ? ~0ul : width; }

} // namespace

std::vector<std::string> wordWrap(const std::string& text, unsigned long lineLength,
                                  unsigned long firstLength) {
  std::vector<std::string> lines;
  const unsigned long laterLimit = noLimitIfZero(lineLength);
  unsigned long limit = firstLength != 0 ? firstLength : laterLimit;
  // Every word in `line` is followed by one space, which counts in the fit.
  std::string line;
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (;;) {
    while (i < n && isWhitespace(text[i]))
      ++i;
    if (i == n)
      break;
    const std::size_t wordStart = i;
    while (i < n && !isWhitespace(text[i]))
      ++i;
    std::string_view word(text.data() + wordStart, i - wordStart);

    if (!line.empty() && line.size() + word.size() > limit) {
      trimTrailing(line);
      lines.push_back(std::move(line));
      line.clear();
      limit = laterLimit;
    }
    while (word.size() > limit) {
      lines.emplace_back(word.substr(0, limit));
      word.remove_prefix(limit);
      limit = laterLimit;
    }
    line.append(word);
    line += ' ';
  }
  trimTrailing(line);
  if (!line.empty())
    lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> wordWrap2(const std::string& text, unsigned long lineLength,
                                   unsigned long firstLength) {
  std::vector<std::string> lines;
  const std::size_t n = text.size();
  if (n == 0)
    return lines;
  const std::size_t last = n - 1;
  // A first width of 0 wraps around to the largest value: all of it fits.
  const unsigned long firstWidth = firstLength != 0 ? firstLength : lineLength;
  std::size_t start = 0;
  std::size_t end = std::min<std::size_t>(last, firstWidth - 1);
  while (end < last) {
    // The scan back from `end` stops at the greatest break, and the next
    // window begins after it, so no byte is scanned by more than two windows.
    std::size_t lineEnd = end;
    for (std::size_t p = end; p > start; --p) {
      if (isWhitespace(text[p]) && !isWhitespace(text[p + 1])) {
        lineEnd = p;
        break;
      }
    }
    lines.emplace_back(text, start, lineEnd - start + 1);
    start = lineEnd + 1;
    end = (lineLength == 0 || last - lineEnd <= lineLength) ? last : lineEnd + lineLength;
  }
  lines.emplace_back(text, start, end - start + 1);
  return lines;
}

// ===================================================================
// Hex dump
// ===================================================================

std::string hexDump(const char* data, unsigned long count) { return hexDump(data, count, 0); }

std::string hexDump(const char* data, unsigned long count, std::uint32_t firstOffset) {
  return detail::hexDump(detail::textKernel(), data, count, firstOffset);
}

// ===================================================================
// Word splitting
// ===================================================================

std::vector<std::string> simpleWordexp(const std::string& text) {
  // Words are separated by whitespace, so there are no more of them than
  // runs of other bytes: one allocation holds them all.
  std::size_t runs = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    runs += !isWhitespace(text[i]) && (i == 0 || isWhitespace(text[i - 1]));
  std::vector<std::string> words;
  words.reserve(runs);

  std::string word;
  bool inQuotes = false;
  bool escaped = false;
  for (const char c : text) {
    if (escaped) {
      // Inside quotes a backslash escapes only '"' and itself.
      if (inQuotes && c != '"' && c != '\\')
        word += '\\';
      word += c;
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      inQuotes = !inQuotes;
    } else if (!inQuotes && isWhitespace(c)) {
      if (!word.empty()) {
        words.push_back(std::move(word));
        word.clear();
      }
    } else {
      word += c;
    }
  }
  if (!inQuotes && !word.empty())
    words.push_back(std::move(word));
  return words;
}

// ===================================================================
// Environment and shell commands
// ===================================================================

// The names below hide the system's functions of the same names inside
// velk::Utils, hence the explicit global scope.

namespace {

// The system reads a name up to its first NUL byte, so a name holding one
// would stand for a shorter one; it names no variable.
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
  return hasNul(name) ? -1 : ::setenv(name.c_str(), value.c_str(), 1);
}

int unsetenv(const std::string& name) { return hasNul(name) ? -1 : ::unsetenv(name.c_str()); }

std::FILE* portable_popen(const std::string& command, const std::string& mode) {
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

// ===================================================================
// Random numbers
// ===================================================================

void random_seed(unsigned int seed) { std::srand(seed); }

double random(double minimum, double maximum) {
  const double draw = static_cast<double>(std::rand());
  // The divisor is fixed rather than RAND_MAX so that a draw maps onto the
  // same value wherever the library runs.
  return (maximum - minimum) / 2147483647.0 * draw + minimum;
}

namespace {

constexpr const char* kRandomDevice = "/dev/urandom";

std::mt19937 seeded(const std::vector<std::uint32_t>& words) {
  std::seed_seq sequence(words.begin(), words.end());
  return std::mt19937(sequence);
}

std::vector<std::uint32_t> asWords(const std::vector<int>& values) {
  std::vector<std::uint32_t> words;
  words.reserve(values.size());
  for (int v : values)
    words.push_back(static_cast<std::uint32_t>(v));
  return words;
}

// Each byte is widened with its sign before it is shifted, so a byte from
// 0x80 up floods every bit above it with ones: "A\x80" packs to 0xFFFF8041.
std::vector<std::uint32_t> packBytes(const std::string& text) {
  std::vector<std::uint32_t> words;
  words.reserve((text.size() + 3) / 4);
  for (std::size_t group = 0; group < text.size(); group += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4 && group + k < text.size(); ++k) {
      const auto widened = static_cast<std::int32_t>(static_cast<signed char>(text[group + k]));
      word |= static_cast<std::uint32_t>(widened) << (8 * k);
    }
    words.push_back(word);
  }
  return words;
}

// One full state's worth of device values, in the order drawn; the device is
// closed again before the engine is seeded.
std::vector<std::uint32_t> deviceWords() {
  std::random_device device(kRandomDevice);
  std::vector<std::uint32_t> words(std::mt19937::state_size);
  for (auto& word : words)
    word = device();
  return words;
}

} // namespace

Random::Random() : m_generator(seeded(deviceWords())) {}

Random::Random(int seed) : m_generator(seeded({static_cast<std::uint32_t>(seed)})) {}

Random::Random(std::vector<int> seeds) : m_generator(seeded(asWords(seeds))) {}

Random::Random(const std::string& seed) : m_generator(seeded(packBytes(seed))) {}

std::uint32_t Random::quick() {
  std::random_device device(kRandomDevice);
  return device();
}

} // namespace Utils
} // namespace velk
