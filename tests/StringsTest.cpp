// SPDX-License-Identifier: Apache-2.0
#include "TextReference.hpp"

#include <velk/Utils.hpp>

#include "PatternFinder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;
using velk::Utils::replaceAll;

TEST(Trim, BothEnds) {
  struct Case {
    std::string input, leading, trailing;
  };
  const Case cases[] = {
      {" \t\nab c ", "ab c ", " \t\nab c"},
      {" ab c \r\n", "ab c \r\n", " ab c"},
      {"\v\fx\v\f", "x\v\f", "\v\fx"},
      {"   ", "", ""},
      {"", "", ""},
      {"abc", "abc", "abc"},
      // Bytes from 0x80 up and NUL are never whitespace.
      {"\xA0 a \xA0", "\xA0 a \xA0", "\xA0 a \xA0"},
      {" \x85", "\x85", " \x85"},
      {"\0 a \0"s, "\0 a \0"s, "\0 a \0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    std::string s = c.input;
    velk::Utils::trimLeading(s);
    EXPECT_EQ(s, c.leading);
    s = c.input;
    velk::Utils::trimTrailing(s);
    EXPECT_EQ(s, c.trailing);
  }
}

TEST(EatWhitespace, StopsAtTheFirstOtherCharacter) {
  std::istringstream in(" \t\n\v\f\r x");
  velk::Utils::eatwhitespace(in);
  EXPECT_EQ(in.get(), 'x');

  std::istringstream high("\xA0 x");
  velk::Utils::eatwhitespace(high);
  EXPECT_EQ(high.get(), 0xA0);
}

TEST(EatWhitespace, ConsumesEverythingUpToTheEnd) {
  std::istringstream in("    ");
  velk::Utils::eatwhitespace(in);
  EXPECT_TRUE(in.eof());
  EXPECT_FALSE(in.bad());
}

TEST(EatWhitespace, LeavesAFailedStreamAlone) {
  std::istringstream in("  x");
  in.setstate(std::ios::failbit);
  velk::Utils::eatwhitespace(in);
  in.clear();
  EXPECT_EQ(in.get(), ' ');
}

TEST(EatCharacter, ExtractsOnlyAMatch) {
  std::istringstream in(",x");
  EXPECT_TRUE(velk::Utils::eatcharacter(in, ','));
  EXPECT_FALSE(velk::Utils::eatcharacter(in, ','));
  EXPECT_EQ(in.get(), 'x');
}

TEST(EatCharacter, HighBytesMatchButTheEndOfTheStreamDoesNot) {
  std::istringstream in("\xFF");
  EXPECT_TRUE(velk::Utils::eatcharacter(in, '\xFF'));
  // The end-of-file value converted to char would equal '\xFF'.
  EXPECT_FALSE(velk::Utils::eatcharacter(in, '\xFF'));
  EXPECT_TRUE(in.eof());
  EXPECT_FALSE(in.fail());
}

TEST(ReplaceAll, Table) {
  struct Case {
    std::string s, from, to, expected;
  };
  const Case cases[] = {
      {"aaa", "aa", "b", "ba"},
      {"abc", "b", "bb", "abbc"},
      {"abab", "ab", "", ""},
      {"", "x", "y", ""},
      {"aaa", "a", "aa", "aaaaaa"}, // the inserted text is not searched again
      {"xabcx", "abc", "-", "x-x"},
      {"abcabc", "abc", "abc", "abcabc"},
      {"ab", "abc", "z", "ab"}, // pattern longer than the text
      {"abc", "", "x", "abc"},  // empty pattern: unchanged
      {"", "", "x", ""},
      {"a\0b"s, "\0"s, "-", "a-b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.s) + " " + testing::PrintToString(c.from) + " -> " +
                 testing::PrintToString(c.to));
    EXPECT_EQ(replaceAll(c.s, c.from, c.to), c.expected);
  }
}

// The fast search against the literal loop on every length up to 300, over
// a small alphabet so that matches, near-matches and overlaps are common.
TEST(ReplaceAll, MatchesTheLiteralLoopOnGeneratedText) {
  std::mt19937 rng(7);
  const std::string tos[] = {"", "x", "ab", "abcabcabcabcabcabcabc"};
  for (std::size_t length = 0; length <= 300; ++length) {
    for (int round = 0; round < 4; ++round) {
      const std::string s = velk::reference::randomText(rng, length, round % 2 ? "ab" : "abc");
      const std::string from = velk::reference::randomText(rng, 1 + rng() % 5, "abc");
      const std::string& to = tos[rng() % 4];
      ASSERT_EQ(replaceAll(s, from, to), velk::reference::replaceAll(s, from, to))
          << "s=" << s << " from=" << from << " to=" << to;
    }
  }
}

// The portable search looks for the pattern's least common byte and checks
// around it. Here that byte ('\x80', '\0' or '\xFF' among letters) sits at
// each place of the pattern, the text has it where the pattern is and where
// it is not, and matches fall at every position, near one another (found
// without memchr) and far apart.
TEST(ReplaceAll, RareByteAtEveryPlaceOfThePattern) {
  std::mt19937 rng(13);
  const std::string rares = "\x80\0\xFF"s;
  for (std::size_t m = 1; m <= 7; ++m) {
    for (std::size_t at = 0; at < m; ++at) {
      std::string from = velk::reference::randomText(rng, m, "ab");
      from[at] = rares[(m + at) % rares.size()];
      const std::string alphabet = "aaab"s + from[at];
      for (std::size_t length = 0; length <= 300; length += 1 + length / 16) {
        std::string s = velk::reference::randomText(rng, length, alphabet);
        for (std::size_t pos = rng() % 40; pos + m <= length; pos += 1 + rng() % 60)
          s.replace(pos, m, from);
        for (const std::string to : {"", "X", "YYYYYYYY"}) {
          ASSERT_EQ(replaceAll(s, from, to), velk::reference::replaceAll(s, from, to))
              << "from " << testing::PrintToString(from) << " in " << testing::PrintToString(s)
              << " to " << to;
          std::string to2 = to;
          to2.resize(m, 'Z'); // the same length: replaced in place
          ASSERT_EQ(replaceAll(s, from, to2), velk::reference::replaceAll(s, from, to2));
        }
      }
    }
  }
}

// A vector filter looks at 64 or 16 starts a step and finishes byte by
// byte: a match at every place of a text of every length up to 160, behind a
// near-match (the first byte without the last), falls at every place of
// each step and of the tail.
TEST(ReplaceAll, MatchAtEveryPlaceOfAFilterStep) {
  for (const std::string from : {"\r\n", "\r-\n", "<tag></tag>"}) {
    const std::size_t m = from.size();
    for (std::size_t length = 0; length <= 160; ++length) {
      for (std::size_t pos = 0; pos + m <= length; ++pos) {
        std::string s(length, 'a');
        s.replace(pos, m, from);
        if (pos >= 2)
          s[pos - 2] = from[0];
        for (const std::string& to : {std::string("\n"), "[" + from + "]"})
          ASSERT_EQ(replaceAll(s, from, to), velk::reference::replaceAll(s, from, to))
              << testing::PrintToString(s) << " " << testing::PrintToString(from);
      }
    }
  }
}

TEST(ReplaceAll, MatchesTheLiteralLoopOnLargeText) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    const std::size_t length = 1000 + rng() % 60000;
    const std::string s = velk::reference::randomText(rng, length, "aaabc \n");
    const std::string from = velk::reference::randomText(rng, 1 + rng() % 40, "abc");
    SCOPED_TRACE("length " + std::to_string(length) + " from " + from);
    EXPECT_EQ(replaceAll(s, from, "<>"), velk::reference::replaceAll(s, from, "<>"));
  }
}

// Periodic text and patterns defeat the first/last byte filter; the search
// then changes method part way, which must not lose or shift a match.
TEST(ReplaceAll, PeriodicPatternsGiveTheSameResult) {
  struct Case {
    std::string s, from;
  };
  const std::string as(20000, 'a');
  const std::string aba = std::string(100, 'a') + "b" + std::string(100, 'a');
  std::string junctions;
  for (int i = 0; i < 50; ++i)
    junctions += std::string(150 + i, 'a') + "b";
  const Case cases[] = {
      {as, aba},
      {as + "b" + as, aba},
      {junctions + as, aba},
      {junctions, std::string(150, 'a') + "b" + std::string(150, 'a')},
      {as + "b" + as, std::string(300, 'a') + "b"},
      {as + "ba" + as + "b", std::string(64, 'a') + "b"},
      {as, std::string(37, 'a')},
      {std::string(5000, 'a') + "ab" + std::string(5000, 'a'), "aab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text " + std::to_string(c.s.size()) + " pattern " +
                 std::to_string(c.from.size()));
    EXPECT_EQ(replaceAll(c.s, c.from, "X"), velk::reference::replaceAll(c.s, c.from, "X"));
  }
}

// Where the pattern's rarest byte is common in the text and never starts a
// match, the search leaves memchr for a filter part way; a match at every
// distance from the start must survive that change.
TEST(ReplaceAll, MatchesRightWhereTheSearchChangesMethod) {
  for (std::size_t k = 0; k <= 400; ++k) {
    SCOPED_TRACE(k);
    const std::string s = std::string(k, 'b') + "ab" + std::string(k, 'b') + "abb";
    for (const std::string from : {"ab", "abb"})
      ASSERT_EQ(replaceAll(s, from, "X"), velk::reference::replaceAll(s, from, "X"));
  }
}

// A pattern that opens with a run of one byte and ends in another, in a text
// of near-matches (runs a little shorter, as long and longer): every place
// looks like the start of a match, which sends the search to its fallback
// for such patterns part way. It must find what the literal loop finds.
TEST(ReplaceAll, RunPatternsAmongNearMatchesGiveTheLiteralResult) {
  for (const std::size_t k : {3u, 4u, 8u, 31u, 100u, 300u}) {
    std::string text;
    for (std::size_t i = 0; text.size() < 200000; ++i) {
      const std::size_t lengths[] = {k - 1, k, k + 1, 2 * k, 2 * k + 1, k - 2, 5 * k, 1};
      text += std::string(lengths[i % 8] + i % 3, 'a');
      text += i % 11 == 0 ? "ab" : "b";
    }
    for (const std::string& from : {std::string(k, 'a') + "b", std::string(k, 'a') + "bb",
                                    std::string(k, 'a') + "ba" + std::string(k, 'a')}) {
      SCOPED_TRACE("run of " + std::to_string(k) + ", pattern of " + std::to_string(from.size()));
      const std::string got = replaceAll(text, from, "<>");
      const std::string want = velk::reference::replaceAll(text, from, "<>");
      const auto differ = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
      ASSERT_TRUE(got == want) << "first difference at byte " << differ.first - got.begin()
                               << " of " << want.size();
    }
  }
}

TEST(Demangle, ReadableOrUnchanged) {
  EXPECT_EQ(velk::Utils::demangle("_Z3fooi"), "foo(int)");
  EXPECT_EQ(velk::Utils::demangle("main"), "main");
  EXPECT_EQ(velk::Utils::demangle(""), "");
}

// Redirecting standard input changes the process, so it happens in a child.
TEST(ScreenWidth, IsEightyWithoutATerminal) {
  EXPECT_EXIT(
      {
        std::FILE* file = std::tmpfile();
        if (file == nullptr || dup2(fileno(file), STDIN_FILENO) < 0)
          std::_Exit(2);
        std::_Exit(velk::Utils::screenWidth() == 80 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        close(STDIN_FILENO);
        std::_Exit(velk::Utils::screenWidth() == 80 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// A pseudo-terminal of known size on standard input, in a child: the width
// is its column count, never its row count.
TEST(ScreenWidth, IsTheColumnCountOfATerminalOnStandardInput) {
  const int probe = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (probe < 0)
    GTEST_SKIP() << "no pseudo-terminal here: " << std::strerror(errno);
  ::close(probe);
  struct Size {
    unsigned short rows, columns;
  };
  for (const Size size : {Size{45, 123}, Size{200, 7}, Size{30, 0}}) {
    SCOPED_TRACE(std::to_string(size.rows) + " rows, " + std::to_string(size.columns) + " columns");
    EXPECT_EXIT(
        {
          const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
          if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            std::_Exit(2);
          const char* name = ::ptsname(master);
          const int terminal = name ? ::open(name, O_RDWR | O_NOCTTY) : -1;
          winsize wanted{};
          wanted.ws_row = size.rows;
          wanted.ws_col = size.columns;
          if (terminal < 0 || ::ioctl(terminal, TIOCSWINSZ, &wanted) != 0 ||
              ::dup2(terminal, STDIN_FILENO) < 0)
            std::_Exit(2);
          const int width = velk::Utils::screenWidth();
          if (width != size.columns)
            std::fprintf(stderr, "screenWidth gave %d\n", width);
          std::_Exit(width == size.columns ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

TEST(NormalizeLongitude, FoldsIntoTheHalfOpenRange) {
  const double cases[][2] = {
      {-180, 180}, {180, 180}, {540, 180},       {190, -170}, {-190, 170},
      {360, 0},    {0.5, 0.5}, {-179.5, -179.5}, {719, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    EXPECT_EQ(velk::Utils::normalizeLongitude(c[0]), c[1]);
  }
  const double negativeZero = velk::Utils::normalizeLongitude(-360);
  EXPECT_EQ(negativeZero, 0.0);
  EXPECT_TRUE(std::signbit(negativeZero));
  EXPECT_TRUE(std::isnan(velk::Utils::normalizeLongitude(std::nan(""))));
  EXPECT_TRUE(std::isnan(velk::Utils::normalizeLongitude(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(
      std::isnan(velk::Utils::normalizeLongitude(-std::numeric_limits<double>::infinity())));
}

} // namespace

namespace {

// Prose whose words are full of the bytes of "needle", as in the benchmark:
// the pattern's rarest byte by the fixed ranking ('d') stops memchr every
// few bytes, and so does the filter on 'n' and 'e' now and then.
std::string proseOfCommonBytes(std::mt19937& rng, std::size_t size) {
  static const char* const words[] = {"needed",  "ended", "lend",   "linden", "blended", "kindled",
                                      "endless", "dune",  "legend", "noodle", "candle",  "landed",
                                      "and",     "the",   "old",    "idle",   "model",   "elder"};
  std::string s;
  while (s.size() < size) {
    s += rng() % 100 == 0 ? "needle" : words[rng() % (sizeof words / sizeof *words)];
    s += rng() % 8 == 0 ? ".\n" : " ";
  }
  s.resize(size);
  return s;
}

} // namespace

TEST(ReplaceAllMethodChoice, ProseWhereEveryByteOfThePatternIsCommon) {
  std::mt19937 rng(11);
  for (const std::size_t size : {std::size_t(5000), std::size_t(40000)}) {
    const std::string s = proseOfCommonBytes(rng, size);
    for (const std::string to : {"pin", "NEEDLE", "needlework", ""}) {
      SCOPED_TRACE(std::to_string(size) + " -> " + to);
      ASSERT_EQ(replaceAll(s, "needle", to), velk::reference::replaceAll(s, "needle", to));
      ASSERT_EQ(replaceAll(s, "ed", to), velk::reference::replaceAll(s, "ed", to));
    }
  }
}

// Stretches that favour one search and then the other, of lengths around
// the few KiB the search measures over: some full of the rarest byte ('d')
// and free of candidates of the first and last byte ('n', 'e' five apart),
// others the reverse. The search changes method at some of their borders,
// and matches sit inside stretches (in some rounds so densely that some fall
// where a window of the search ends), across borders and right at them.
TEST(ReplaceAllMethodChoice, TextThatFavoursEachMethodInTurn) {
  std::mt19937 rng(12);
  const std::string tos[] = {"pin", "NEEDLE", "thread", "a longer thread"};
  for (int round = 0; round < 16; ++round) {
    // Replacements of the pattern's length cost the literal loop nothing
    // per match, so those rounds have a match every twenty bytes or so.
    const std::string& to = tos[round % 4];
    std::string s;
    std::vector<std::size_t> borders;
    while (s.size() < 60000) {
      const std::size_t length = 500 + rng() % 20000;
      if (rng() % 2 == 0) {
        s += velk::reference::randomText(rng, length, "ddddabcfghxyz ");
      } else {
        std::string stretch = velk::reference::randomText(rng, length, "abcfxyz ");
        for (std::size_t at = rng() % 8; at + 6 < stretch.size(); at += 3 + rng() % 20)
          stretch.replace(at, 6, "nxyzxe");
        s += stretch;
      }
      borders.push_back(s.size());
    }
    for (int k = 0; k < 40; ++k) {
      const std::size_t border = borders[rng() % borders.size()];
      const std::size_t at = std::min(s.size() - 6, border - std::min(border, rng() % 12));
      s.replace(at, 6, "needle");
    }
    for (int k = 0, count = to.size() == 6 ? 3000 : 200; k < count; ++k)
      s.replace(rng() % (s.size() - 6), 6, "needle");
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(replaceAll(s, "needle", to), velk::reference::replaceAll(s, "needle", to));
  }
}

// ------------------------------------------------------------ the search itself

namespace {

using Method = velk::detail::SearchMethod;

// Keeps every choice the search makes.
struct Choices {
  std::vector<velk::detail::SearchChoice> made;
  void choice(velk::detail::SearchChoice c) { made.push_back(c); }
};

// What the search of replaceAll did on one text: the starts of its matches,
// found as replaceAll finds them, and the choices it made, as offsets.
struct Search {
  std::vector<std::size_t> matches;
  std::vector<std::pair<std::size_t, Method>> choices;
  Method first, last;
};

Search search(const std::string& text, const std::string& pattern) {
  velk::detail::BasicPatternFinder<Choices> finder(pattern);
  Search s;
  s.first = finder.method();
  const char* const end = text.data() + text.size();
  for (const char* hit = finder.find(text.data(), end); hit != end;
       hit = finder.find(hit + pattern.size(), end))
    s.matches.push_back(std::size_t(hit - text.data()));
  s.last = finder.method();
  for (const velk::detail::SearchChoice& choice : finder.record().made)
    s.choices.emplace_back(std::size_t(choice.at - text.data()), choice.method);
  return s;
}

std::vector<std::size_t> literalMatches(const std::string& text, const std::string& pattern) {
  std::vector<std::size_t> matches;
  for (std::size_t at = text.find(pattern); at != std::string::npos;
       at = text.find(pattern, at + pattern.size()))
    matches.push_back(at);
  return matches;
}

} // namespace

// Near-matches every three bytes make the checks outweigh the scan, and the
// search moves to Knuth-Morris-Pratt before the end, where a run of 'a'
// longer than the pattern's leaves a match only through the failure link:
// a run one longer, one far longer, and an exact match before one longer.
TEST(ReplaceAllSearch, KnuthMorrisPrattFollowsTheFailureLink) {
  std::string nearMatches;
  for (int i = 0; i < 2000; ++i)
    nearMatches += "aab";
  const std::string pattern = std::string(16, 'a') + "b";
  for (const std::string& tail : {std::string(17, 'a') + "b", std::string(40, 'a') + "b",
                                  pattern + std::string(17, 'a') + "b"}) {
    const std::string text = nearMatches + tail;
    SCOPED_TRACE("a tail of " + std::to_string(tail.size()));
    const Search s = search(text, pattern);
    ASSERT_FALSE(s.choices.empty());
    EXPECT_EQ(s.choices.back().second, Method::Kmp);
    EXPECT_LT(s.choices.back().first, nearMatches.size());
    EXPECT_EQ(s.matches, literalMatches(text, pattern));
    EXPECT_TRUE(replaceAll(text, pattern, "X") == velk::reference::replaceAll(text, pattern, "X"));
  }
}

// memchr for the rarest byte ('b') jumps past the first window to a run of
// it where every place stops it and the filter on the first and last byte
// finds nothing: the search must still end its windows after the jump, move
// to the filter within a window or two and keep weighing to the end. A
// search that stopped at the jump would give the same result, only many
// times slower ("ab" on 16 MiB: the benchmark's JumpPastAWindow rows).
TEST(ReplaceAllSearch, ReconsidersAfterMemchrJumpsPastAWindow) {
  constexpr std::size_t kRun = 256 << 10;
  constexpr std::size_t kLead = 2000;
  bool weighed = false;
  // Where the rarest byte is the last, an aarch64 search of two bytes takes
  // the filter from the start; in the middle, it weighs too.
  for (const std::string pattern : {"ab", "aba"}) {
    SCOPED_TRACE(pattern);
    const std::string text = std::string(kLead, 'x') + std::string(kRun, 'b') + pattern;
    const Search s = search(text, pattern);
    EXPECT_EQ(s.matches, std::vector<std::size_t>{kLead + kRun});
    EXPECT_TRUE(replaceAll(text, pattern, "X") == velk::reference::replaceAll(text, pattern, "X"));
    if (!velk::detail::textVectorKernels() || s.first == Method::Filter)
      continue;
    weighed = true;
    const auto filter = std::find_if(s.choices.begin(), s.choices.end(), [](const auto& choice) {
      return choice.second == Method::Filter;
    });
    ASSERT_TRUE(filter != s.choices.end()) << s.choices.size() << " choices, none for the filter";
    EXPECT_LT(filter->first, kLead + 3 * 4096);
    EXPECT_EQ(s.last, Method::Filter);
    // Windows end all the way through, each one 4 KiB.
    EXPECT_GT(s.choices.back().first, text.size() - 2 * 4096);
    EXPECT_GE(s.choices.size(), kRun / 4096 - 2);
  }
  if (!weighed)
    GTEST_SKIP() << "the portable search has one method: nothing to weigh";
}
