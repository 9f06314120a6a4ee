// SPDX-License-Identifier: Apache-2.0
// Private: the pattern search behind Utils::replaceAll. A header of its own
// so that the tests can run the search itself and read which method it used
// where, which no result shows.
#pragma once

#include "Portable.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include "kernels/PatternNeon.hpp"
#endif

namespace velk::detail {

// Whether the vector kernels of replaceAll, escapeJSON and hexDump may run
// (the tests compare both paths with the literal algorithms).
inline bool textVectorKernels() {
#if defined(__SSE2__) || defined(__aarch64__)
  return !portableRequested();
#else
  return false;
#endif
}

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
inline constexpr ByteCommonness kByteCommonness;

// The methods of the search below, and where it chose one: at the end of
// each window, the method it goes on with (the same one or the other), and
// where it moved to Knuth-Morris-Pratt for good.
enum class SearchMethod { Rare, Filter, Kmp };
struct SearchChoice {
  const char* at;
  SearchMethod method;
};

// What replaceAll keeps of those choices: nothing, at no cost. The tests
// give the search a record that keeps them, since no result shows them.
struct NoSearchRecord {
  void choice(SearchChoice) {}
};

// Finds the non-overlapping occurrences of one pattern, left to right, by
// one of two searches. memchr for the pattern's rarest byte skips most text
// fastest, but each of its hits costs a call; where that byte is common in
// the text, a vector filter on the pattern's first and last byte scans at a
// steady rate instead, with a check of the bytes between at each candidate.
// Which is faster depends on how often each stops in this text, so the
// search counts its stops over windows of the text and moves to the other
// method when that one's cost, estimated from a sample of its own stops,
// is clearly lower. A pattern and text built to make either pass everywhere
// (periodic ones) would cost time proportional to their product, so once the
// checks outweigh the scanned bytes the search moves to Knuth-Morris-Pratt,
// which is linear for every input.
template <class Record = NoSearchRecord> class BasicPatternFinder : private Record {
public:
  using Method = SearchMethod;

  explicit BasicPatternFinder(std::string_view pattern) : m_pattern(pattern) {
    for (std::size_t i = 1; i < pattern.size(); ++i)
      if (kByteCommonness.rank[static_cast<unsigned char>(pattern[i])] <=
          kByteCommonness.rank[static_cast<unsigned char>(pattern[m_rare])])
        m_rare = i;
#if defined(__aarch64__)
    // Where the rare byte is the first or the last, the filter compares it
    // itself, so it meets no more candidates than memchr would, and costs
    // no call for each.
    if (m_vector && (m_rare == 0 || m_rare == pattern.size() - 1))
      m_method = Method::Filter;
#else
    // Where even the rarest byte is one of the most common of prose, the
    // filter is the likelier choice from the start.
    if (m_vector && kByteCommonness.rank[static_cast<unsigned char>(pattern[m_rare])] >= 240)
      m_method = Method::Filter;
#endif
  }

  // Start of the first occurrence in [from, end), or end. Inlined where it
  // is called, with the memchr search, so that matches a few bytes apart
  // cost little more than the byte loop; the rest stays out of line.
  const char* find(const char* from, const char* end) {
    const std::size_t m = m_pattern.size();
    if (std::size_t(end - from) < m)
      return end;
    if (m == 1) {
      const void* hit = std::memchr(from, m_pattern[0], std::size_t(end - from));
      return hit ? static_cast<const char*>(hit) : end;
    }
    // Candidate starts lie in [from, stop).
    const char* const stop = end - m + 1;
#if defined(__aarch64__)
    // The filter's candidates of a two-byte pattern are its matches: it
    // stops nowhere else, so no other method can beat it and there is
    // nothing to weigh.
    if (m == 2 && m_method == Method::Filter)
      return findPair(from, end);
#endif
    const char* p = from;
    while (p != stop) {
      if (m_method == Method::Kmp)
        return findKmp(p, end);
      // memchr runs on to its next hit, which is where a window can end
      // without cutting a call short; the filter stops at the window's end.
      const Scan scan =
          m_method == Method::Rare
              ? scanRare(p, stop)
              : scanFiltered(p, p + std::min<std::size_t>(m_windowLeft, std::size_t(stop - p)));
      const char* const next = scan.match ? scan.at + 1 : scan.at;
      m_scanned += std::size_t(next - p);
      m_windowScanned += std::size_t(next - p);
      m_windowLeft -= std::min(m_windowLeft, std::size_t(next - p));
      if (scan.match) {
        ++m_matches;
        return scan.at;
      }
      p = next;
      if (m_windowLeft == 0) {
        chooseMethod(p, stop);
        Record::choice({p, m_method});
      }
    }
    return end;
  }

  // The method the next find starts with, and the record of the choices.
  Method method() const { return m_method; }
  const Record& record() const { return *this; }

private:
  // Where a scan stopped: at a match, or with every start before `at`
  // looked at.
  struct Scan {
    const char* at;
    bool match;
  };

  // Estimated costs, in hundredths of a nanosecond, of a byte scanned, of a
  // stop that is no match, and the extra cost of a match, for each method,
  // as measured on x86-64 (memchr of the C library against the SSE2 filter,
  // whose candidates leave its fast loop; matches close together cost memchr
  // a byte loop). Only their proportions matter.
  struct Costs {
    std::size_t byte, stop, match;
    std::size_t of(std::size_t bytes, std::size_t stops, std::size_t matches) const {
      return byte * bytes + stop * stops + match * matches;
    }
  };
  static constexpr Costs kRareCosts = {4, 1200, 600};
  static constexpr Costs kFilterCosts = {6, 2500, 0};
  // The bytes between two choices (fewer before the first, so that a text
  // that suits the other method pays little for the start), and those
  // sampled for the other method.
  static constexpr std::size_t kFirstWindow = 1024, kWindow = 4096, kSample = 256;
  // Candidates looked at one by one before memchr takes over.
  static constexpr std::size_t kNearby = 16;

  bool matchesAt(const char* candidate) {
    const std::size_t inner = m_pattern.size() - 2;
    m_checked += inner;
    return inner == 0 || std::memcmp(candidate + 1, m_pattern.data() + 1, inner) == 0;
  }

  // Checks outweigh the scan (with `pending` bytes scanned since the last
  // count): switch for the rest of the search.
  bool overBudget(std::size_t pending = 0) const {
    return m_checked > 4 * (m_scanned + pending) + 4096;
  }

  // Ends a window: the method's own stops give its cost; where the other
  // method could be cheaper at all, a sample of the bytes ahead counts its
  // stops, and the search moves when it would cost less by a margin that
  // keeps it from going back and forth.
  [[gnu::noinline]] void chooseMethod(const char* p, const char* stop) {
    const std::size_t bytes = m_windowScanned, stops = m_stops, matches = m_matches;
    m_windowScanned = m_stops = m_matches = 0;
    m_windowLeft = kWindow;
    if (!m_vector || m_method == Method::Kmp)
      return;
    const bool rare = m_method == Method::Rare;
    const Costs& mine = rare ? kRareCosts : kFilterCosts;
    const Costs& theirs = rare ? kFilterCosts : kRareCosts;
    const std::size_t own = mine.of(bytes, stops, matches);
    if (own <= theirs.of(bytes, 0, matches) + theirs.byte * bytes / 4)
      return;
    if (std::size_t(stop - p) < kSample)
      return;
    // A sample that kept the method puts off the next ones, up to one in
    // eight windows, so that a text where the method is right pays little.
    if (m_putOff != 0) {
      --m_putOff;
      return;
    }
    // The other method stops at this window's matches too.
    const std::size_t sampled =
        (rare ? countCandidates(p, p + kSample) : countRare(p, p + kSample)) * bytes / kSample;
    const std::size_t other = theirs.of(bytes, sampled > matches ? sampled - matches : 0, matches);
    if (other + other / 4 < own) {
      m_method = rare ? Method::Filter : Method::Rare;
      m_putOffNext = 1;
    } else {
      m_putOffNext = std::min<std::size_t>(2 * m_putOffNext, 8);
    }
    m_putOff = m_putOffNext - 1;
  }

  // Each candidate is a place of the rare byte; the first and last bytes are
  // compared before the rest. Matches close together (a pattern every few
  // bytes) are found by a short loop, which costs less than a call.
  Scan scanRare(const char* from, const char* stop) {
    const std::size_t m = m_pattern.size();
    const char rare = m_pattern[m_rare];
    const char first = m_pattern.front();
    const char last = m_pattern.back();
    const char* s = from;
    const char* const nearEnd = s + std::min<std::size_t>(kNearby, std::size_t(stop - s));
    for (; s != nearEnd; ++s)
      if (s[m_rare] == rare && s[0] == first && s[m - 1] == last && matchesAt(s))
        return {s, true};
    while (s != stop) {
      const void* hit = std::memchr(s + m_rare, rare, std::size_t(stop - s));
      if (hit == nullptr)
        return {stop, false};
      const char* candidate = static_cast<const char*>(hit) - m_rare;
      if (candidate[0] == first && candidate[m - 1] == last && matchesAt(candidate))
        return {candidate, true};
      ++m_stops;
      s = candidate + 1;
      if (overBudget(std::size_t(s - from))) {
        m_method = Method::Kmp;
        return {s, false};
      }
      if (std::size_t(s - from) >= m_windowLeft)
        return {s, false};
    }
    return {stop, false};
  }

  [[gnu::noinline]] Scan scanFiltered(const char* from, const char* limit) {
    const std::size_t m = m_pattern.size();
    const char first = m_pattern.front();
    const char last = m_pattern.back();
    const char* p = from;
#if defined(__SSE2__)
    const __m128i firstV = _mm_set1_epi8(first);
    const __m128i lastV = _mm_set1_epi8(last);
    const auto candidates = [&](const char* at) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + (m - 1)));
      return _mm_and_si128(_mm_cmpeq_epi8(a, firstV), _mm_cmpeq_epi8(b, lastV));
    };
    for (; limit - p >= 16; p += 16) {
      // Most text has no candidate for long stretches: skip 64 at a time.
      while (limit - p >= 64) {
        const __m128i any = _mm_or_si128(_mm_or_si128(candidates(p), candidates(p + 16)),
                                         _mm_or_si128(candidates(p + 32), candidates(p + 48)));
        if (_mm_movemask_epi8(any) != 0)
          break;
        p += 64;
      }
      if (limit - p < 16)
        break;
      unsigned mask = unsigned(_mm_movemask_epi8(candidates(p)));
      while (mask != 0) {
        const char* candidate = p + __builtin_ctz(mask);
        if (matchesAt(candidate))
          return {candidate, true};
        ++m_stops;
        mask &= mask - 1;
      }
      if (overBudget(std::size_t(p - from))) {
        m_method = Method::Kmp;
        return {p + 16, false};
      }
    }
#elif defined(__aarch64__)
    // Each candidate comes straight from the bits of a 64-byte step. Those
    // of a two-byte pattern are matches, with nothing to check or count.
    const detail::PairFilterNeon filter(first, last, m);
    if (m == 2) {
      for (; limit - p >= 64; p += 64)
        if (const std::uint64_t mask = filter.candidates64(p); mask != 0)
          return {p + __builtin_ctzll(mask), true};
    }
    for (; limit - p >= 64; p += 64) {
      for (std::uint64_t mask = filter.candidates64(p); mask != 0; mask &= mask - 1) {
        const char* candidate = p + __builtin_ctzll(mask);
        if (matchesAt(candidate))
          return {candidate, true};
        ++m_stops;
      }
      if (overBudget(std::size_t(p - from))) {
        m_method = Method::Kmp;
        return {p + 64, false};
      }
    }
    for (; limit - p >= 16; p += 16) {
      for (std::uint64_t mask = filter.candidates(p); mask != 0; mask &= mask - 1) {
        const char* candidate = p + detail::PairFilterNeon::first(mask);
        if (matchesAt(candidate))
          return {candidate, true};
        ++m_stops;
      }
      if (overBudget(std::size_t(p - from))) {
        m_method = Method::Kmp;
        return {p + 16, false};
      }
    }
#endif
    for (; p != limit; ++p) {
      if (p[0] != first || p[m - 1] != last)
        continue;
      if (matchesAt(p))
        return {p, true};
      ++m_stops;
      if (overBudget(std::size_t(p - from))) {
        m_method = Method::Kmp;
        return {p + 1, false};
      }
    }
    return {limit, false};
  }

#if defined(__aarch64__)
  // Start of the first occurrence of a two-byte pattern in [p, end), or end.
  const char* findPair(const char* p, const char* end) const {
    const char* const stop = end - 1;
    const detail::PairFilterNeon filter(m_pattern[0], m_pattern[1], 2);
    for (; stop - p >= 64; p += 64)
      if (const std::uint64_t mask = filter.candidates64(p); mask != 0)
        return p + __builtin_ctzll(mask);
    for (; p != stop; ++p)
      if (p[0] == m_pattern[0] && p[1] == m_pattern[1])
        return p;
    return end;
  }
#endif

  // The stops each method would make among the starts in [from, to), at
  // most 4080 of them.
  std::size_t countRare(const char* from, const char* to) const {
    const char rare = m_pattern[m_rare];
    return countStarts(
        from, to, [&](const char* p) { return p[m_rare] == rare; },
        [&](const char* p) { return bytesEqual(p + m_rare, rare); });
  }
  std::size_t countCandidates(const char* from, const char* to) const {
    const std::size_t m = m_pattern.size();
    const char first = m_pattern.front();
    const char last = m_pattern.back();
    return countStarts(
        from, to, [&](const char* p) { return p[0] == first && p[m - 1] == last; },
        [&](const char* p) {
#if defined(__SSE2__)
          return _mm_and_si128(bytesEqual(p, first), bytesEqual(p + (m - 1), last));
#else
          return p;
#endif
        });
  }

#if defined(__SSE2__)
  static __m128i bytesEqual(const char* at, char c) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), _mm_set1_epi8(c));
  }
#else
  static const char* bytesEqual(const char* at, char) { return at; }
#endif

  // `one(p)` tells whether a start counts, `sixteen(p)` the same for the 16
  // starts from p as bytes of all ones or zeros.
  template <typename One, typename Sixteen>
  static std::size_t countStarts(const char* p, const char* to, One one, Sixteen sixteen) {
    std::size_t count = 0;
#if defined(__SSE2__)
    // Byte counters that cannot overflow in 255 steps, summed at the end.
    __m128i counters = _mm_setzero_si128();
    for (; to - p >= 16; p += 16)
      counters = _mm_sub_epi8(counters, sixteen(p));
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    count = std::size_t(_mm_cvtsi128_si32(sums)) + std::size_t(_mm_extract_epi16(sums, 4));
#else
    (void)sixteen;
#endif
    for (; p != to; ++p)
      count += one(p);
    return count;
  }

  [[gnu::noinline]] const char* findKmp(const char* from, const char* end) {
    const std::size_t m = m_pattern.size();
    if (m_failure.empty()) {
      Record::choice({from, Method::Kmp});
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
  std::size_t m_rare = 0;
  bool m_vector = textVectorKernels();
  Method m_method = Method::Rare;
  // Starts left in the current window (without the filter there is nothing
  // to choose, and no window ends), the starts scanned in it, and the
  // method's stops that were no match and the matches in it so far.
  std::size_t m_windowLeft = m_vector ? kFirstWindow : std::numeric_limits<std::size_t>::max();
  std::size_t m_windowScanned = 0;
  std::size_t m_stops = 0;
  std::size_t m_matches = 0;
  // Windows left before the next sample, and the wait after this one.
  std::size_t m_putOff = 0;
  std::size_t m_putOffNext = 1;
  std::vector<std::size_t> m_failure;
  std::size_t m_scanned = 0;
  std::size_t m_checked = 0;
};

using PatternFinder = BasicPatternFinder<>;

} // namespace velk::detail
