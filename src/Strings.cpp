// The strings and streams of velk::Utils: the stream skippers, the trims,
// replaceAll with its pattern search, demangle, screenWidth and
// normalizeLongitude.

#include <velk/Utils.hpp>

#include "Portable.hpp"
#include "Whitespace.hpp"

#include <cxxabi.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace velk {
namespace Utils {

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

} // namespace Utils
} // namespace velk
