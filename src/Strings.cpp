// SPDX-License-Identifier: Apache-2.0
// The strings and streams of velk::Utils: the stream skippers, the trims,
// replaceAll with its pattern search, demangle, screenWidth and
// normalizeLongitude.

#include <velk/Utils.hpp>

#include "Portable.hpp"
#include "Whitespace.hpp"

#include <cxxabi.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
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
#elif defined(__aarch64__)
#include "kernels/PatternNeon.hpp"
#endif

namespace velk {
namespace Utils {

using detail::isWhitespace;

namespace {

// Whether the vector kernels of replaceAll, escapeJSON and hexDump may run
// (the tests compare both paths with the literal algorithms).
bool textVectorKernels() {
#if defined(__SSE2__) || defined(__aarch64__)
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

// How common each byte is in text and in binary data, 0 (rare) to 255: the
// portable search looks for the pattern's rarest byte, so that the C
// library's memchr, fast on every machine, skips most of the text and few
// of its hits need a comparison. Estimates from English prose, source code
// and binary formats; they need only order the bytes roughly.
struct ByteCommonness {
  unsigned char rank[256] = {};
  constexpr ByteCommonness() {
    for (unsigned b = 0; b < 256; ++b)
      rank[b] = b < 0x20 ? 20 : b < 0x7F ? 90 : 60;
    // From the most common down: letters of English text, space and the
    // punctuation of prose and code, digits and capitals.
    constexpr char common[] = " etaoinsrhldcumfpgwybv,.k\n_=0()-;1x/\"2:*qjzTSAICEPMBDRLNFOHW"
                              "345'6789{}[]<>#&|+%";
    const unsigned count = sizeof common - 1;
    for (unsigned i = 0; i < count; ++i)
      rank[static_cast<unsigned char>(common[i])] = static_cast<unsigned char>(255 - i);
    // Zero and all-ones bytes fill binary data.
    rank[0x00] = 240;
    rank[0xFF] = 200;
  }
};
constexpr ByteCommonness kByteCommonness;

// Finds the non-overlapping occurrences of one pattern, left to right.
// memchr finds the pattern's rarest byte; where that byte is common in the
// text after all, a vector filter on the pattern's first and last byte
// takes over, with a check of the bytes between. A pattern and text built to make either filter
// pass everywhere (periodic ones) would cost time proportional to their product, so once the checks
// outweigh the scanned bytes the search moves to Knuth-Morris-Pratt, which is linear for every
// input.
class PatternFinder {
public:
  explicit PatternFinder(std::string_view pattern) : m_pattern(pattern) {
    for (std::size_t i = 1; i < pattern.size(); ++i)
      if (kByteCommonness.rank[static_cast<unsigned char>(pattern[i])] <=
          kByteCommonness.rank[static_cast<unsigned char>(pattern[m_rare])])
        m_rare = i;
#if defined(__aarch64__)
    // Where the rare byte is the first or the last, the filter compares it
    // itself, so it meets no more candidates than memchr would, and costs
    // no call for each.
    m_rareIsCommon = m_vector && (m_rare == 0 || m_rare == pattern.size() - 1);
#endif
  }

  // Start of the first occurrence in [from, end), or end.
  const char* find(const char* from, const char* end) {
    if (std::size_t(end - from) < m_pattern.size())
      return end;
    if (m_pattern.size() == 1) {
      const void* hit = std::memchr(from, m_pattern[0], std::size_t(end - from));
      return hit ? static_cast<const char*>(hit) : end;
    }
    if (m_useKmp)
      return findKmp(from, end);
    return m_rareIsCommon ? findFiltered(from, end) : findRare(from, end);
  }

private:
  bool matchesAt(const char* candidate) {
    const std::size_t inner = m_pattern.size() - 2;
    m_checked += inner;
    return inner == 0 || std::memcmp(candidate + 1, m_pattern.data() + 1, inner) == 0;
  }

  // Checks outweigh the scan: switch for the rest of the search.
  bool overBudget() const { return m_checked > 4 * m_scanned + 4096; }

  // Each candidate is a place of the rare byte; the first and last bytes are
  // compared before the rest. Matches close together (a pattern every few
  // bytes) are found by a short loop, which costs less than a call.
  const char* findRare(const char* from, const char* end) {
    const std::size_t m = m_pattern.size();
    const char rare = m_pattern[m_rare];
    const char first = m_pattern.front();
    const char last = m_pattern.back();
    // The rare byte of a candidate starting at s is at s + m_rare, and
    // candidates start in [from, lastStart].
    const char* const lastStart = end - m;
    const char* s = from;
    const char* const nearEnd = s + std::min<std::size_t>(kNearby, std::size_t(lastStart - s) + 1);
    for (; s != nearEnd; ++s) {
      if (s[m_rare] == rare && s[0] == first && s[m - 1] == last && matchesAt(s)) {
        m_scanned += std::size_t(s - from) + 1;
        return s;
      }
    }
    m_scanned += std::size_t(s - from);
    while (s <= lastStart) {
      const void* hit = std::memchr(s + m_rare, rare, std::size_t(lastStart - s) + 1);
      if (hit == nullptr)
        break;
      const char* candidate = static_cast<const char*>(hit) - m_rare;
      m_scanned += std::size_t(candidate - s) + 1;
      if (candidate[0] == first && candidate[m - 1] == last && matchesAt(candidate))
        return candidate;
      s = candidate + 1;
      if (overBudget()) {
        m_useKmp = true;
        return findKmp(s, end);
      }
      // Where the vector filter exists it takes over once the rare byte
      // turns out common in this text: a call per few dozen bytes costs
      // more than scanning for two bytes at once.
      if (m_vector && 32 * ++m_falseHits > m_scanned + 4096) {
        m_rareIsCommon = true;
        return findFiltered(s, end);
      }
    }
    return end;
  }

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
    for (; lastStart - p >= 15; p += 16) {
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
#elif defined(__aarch64__)
    // Each candidate comes straight from the bits of a 64-byte step. Those
    // of a two-byte pattern are matches, with nothing to check or count.
    const detail::PairFilterNeon filter(first, last, m);
    if (m == 2) {
      for (; lastStart - p >= 63; p += 64)
        if (const std::uint64_t mask = filter.candidates64(p); mask != 0)
          return p + __builtin_ctzll(mask);
    }
    for (; lastStart - p >= 63; p += 64) {
      m_scanned += 64;
      for (std::uint64_t mask = filter.candidates64(p); mask != 0; mask &= mask - 1) {
        const char* candidate = p + __builtin_ctzll(mask);
        if (matchesAt(candidate))
          return candidate;
      }
      if (overBudget()) {
        m_useKmp = true;
        return findKmp(p + 64, end);
      }
    }
    for (; lastStart - p >= 15; p += 16) {
      m_scanned += 16;
      for (std::uint64_t mask = filter.candidates(p); mask != 0; mask &= mask - 1) {
        const char* candidate = p + detail::PairFilterNeon::first(mask);
        if (matchesAt(candidate))
          return candidate;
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

  // Candidates looked at one by one before memchr takes over.
  static constexpr std::size_t kNearby = 16;

  std::string_view m_pattern;
  std::size_t m_rare = 0;
  bool m_vector = textVectorKernels();
  std::size_t m_falseHits = 0;
  bool m_rareIsCommon = false;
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

  if (to.size() == from.size()) {
    // Nothing between the matches moves.
    do {
      std::memcpy(s.data() + (hit - p), to.data(), to.size());
      hit = finder.find(hit + from.size(), end);
    } while (hit != end);
    return s;
  }

  if (to.size() < from.size()) {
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
