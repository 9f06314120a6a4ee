// SPDX-License-Identifier: Apache-2.0
#include "TextReference.hpp"

#include <velk/Utils.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using velk::Utils::wordWrap;
using velk::Utils::wordWrap2;

const std::string kFox = "The quick brown fox jumps over the lazy dog";

struct Case {
  std::string text;
  unsigned long lineLength, firstLength;
  Lines expected;
};

std::string describe(const Case& c) {
  return testing::PrintToString(c.text) + " width " + std::to_string(c.lineLength) + " first " +
         std::to_string(c.firstLength);
}

TEST(WordWrap, Table) {
  const Case cases[] = {
      {"", 10, 0, {}},
      {kFox, 10, 0, {"The quick", "brown fox", "jumps over", "the lazy", "dog"}},
      {kFox, 10, 4, {"The", "quick", "brown fox", "jumps over", "the lazy", "dog"}},
      {"abcdefghijklmnop qr", 5, 3, {"abc", "defgh", "ijklm", "nop", "qr"}},
      {"abcde", 5, 0, {"abcde"}},
      {"abcdef", 5, 0, {"abcde", "f"}},
      {"ab cd", 5, 0, {"ab cd"}},
      {"ab cde", 5, 0, {"ab", "cde"}},
      {"a\tb\n\nc  d", 80, 0, {"a b c d"}},
      {"   ", 80, 0, {}},
      {"  lead and trail  ", 8, 0, {"lead and", "trail"}},
      // A width of 0 lifts the limit after the first line.
      {"a b c", 0, 0, {"a b c"}},
      {"abcdef gh ij", 0, 3, {"abc", "def gh ij"}},
      {"ab cd ef", 0, 4, {"ab", "cd ef"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c));
    EXPECT_EQ(wordWrap(c.text, c.lineLength, c.firstLength), c.expected);
  }
}

TEST(WordWrap2, Table) {
  const Case cases[] = {
      {"", 10, 0, {}},
      {kFox, 10, 0, {"The quick ", "brown fox ", "jumps ", "over the ", "lazy dog"}},
      {"abc def g", 4, 0, {"abc ", "def ", "g"}},
      {"abcdefghij", 4, 0, {"abcd", "efgh", "ij"}},
      {"aaaa    bbbb", 6, 0, {"aaaa  ", "  bbbb"}},
      {"a", 10, 0, {"a"}},
      {"   ", 10, 0, {"   "}},
      {"ab cd", 1, 0, {"a", "b", " ", "c", "d"}},
      {"ab cd ef", 3, 6, {"ab cd ", "ef"}},
      {"abc def", 0, 0, {"abc def"}},
      {"abc def ghi", 0, 4, {"abc ", "def ghi"}},
      {"one two", 100, 0, {"one two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c));
    EXPECT_EQ(wordWrap2(c.text, c.lineLength, c.firstLength), c.expected);
  }
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string withoutWhitespace(const std::string& s) {
  std::string out;
  for (char c : s)
    if (!isSpace(c))
      out += c;
  return out;
}

// Text with words of every length up to beyond the widths, and runs of
// mixed whitespace.
class GeneratedText : public testing::Test {
protected:
  std::string nextText() {
    return velk::reference::randomText(rng, rng() % 400, "aaaaaaaaaabbbbbbbcc   \t\n\xC3\xA9");
  }
  unsigned long nextWidth() { return 1 + rng() % 25; }

  struct Case {
    std::string text;
    unsigned long width;
    unsigned long first;
  };
  static std::string describe(const std::string& text, unsigned long width, unsigned long first) {
    return testing::PrintToString(text) + " width " + std::to_string(width) + " first " +
           std::to_string(first);
  }
  Case nextCase() {
    std::string text = nextText();
    const unsigned long width = nextWidth();
    const unsigned long first = rng() % 3 == 0 ? 0 : nextWidth();
    return {std::move(text), width, first};
  }

  std::mt19937 rng{17};
};

// A window that ends inside a whitespace run has no break there: the line
// ends after the last run that a word follows within the window, so the run
// stays whole at the start of the next word.
TEST(WordWrap2, WindowEndingInsideAWhitespaceRunCutsAfterAnEarlierRun) {
  const Case cases[] = {
      {"ab cd   ef", 7, 0, {"ab ", "cd   ef"}},
      {"ab cd  ef", 6, 0, {"ab ", "cd  ef"}},
      {"ab cd \t\n ef gh", 8, 0, {"ab ", "cd \t\n ", "ef gh"}},
      // No break in the second window: it is cut where it ends.
      {"x  y    z", 3, 6, {"x  ", "y  ", "  z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c));
    EXPECT_EQ(wordWrap2(c.text, c.lineLength, c.firstLength), c.expected);
  }
}

TEST_F(GeneratedText, WordWrapMatchesTheStreamAlgorithmAndKeepsItsWidths) {
  for (int round = 0; round < 2000; ++round) {
    const auto [text, width, first] = nextCase();
    SCOPED_TRACE(describe(text, width, first));
    const Lines lines = wordWrap(text, width, first);
    ASSERT_EQ(lines, velk::reference::wordWrap(text, width, first));
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ASSERT_LE(lines[i].size(), i == 0 && first != 0 ? first : width);
      ASSERT_FALSE(lines[i].empty());
      ASSERT_FALSE(isSpace(lines[i].front()) || isSpace(lines[i].back()));
      joined += lines[i];
    }
    ASSERT_EQ(withoutWhitespace(joined), withoutWhitespace(text));
  }
}

TEST_F(GeneratedText, WordWrap2LinesJoinToTheTextWithinTheirWidths) {
  for (int round = 0; round < 2000; ++round) {
    const auto [text, width, first] = nextCase();
    SCOPED_TRACE(describe(text, width, first));
    const Lines lines = wordWrap2(text, width, first);
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const unsigned long limit = i == 0 && first != 0 ? first : width;
      ASSERT_FALSE(lines[i].empty());
      ASSERT_LE(lines[i].size(), limit);
      joined += lines[i];
      // A line short of its width ends at a break: whitespace, then a word.
      if (i + 1 < lines.size() && lines[i].size() < limit) {
        ASSERT_TRUE(isSpace(lines[i].back()));
        ASSERT_FALSE(isSpace(lines[i + 1].front()));
      }
    }
    ASSERT_EQ(joined, text);
  }
}

// A long text at width 1 takes one line per byte (or word piece), and
// finishes: nothing in either wrapper depends on more than a line's worth.
TEST(WordWrapLarge, WidthOneEndsWithALinePerByte) {
  const std::string text(100000, 'x');
  EXPECT_EQ(wordWrap(text, 1).size(), text.size());
  EXPECT_EQ(wordWrap2(text, 1).size(), text.size());
}

} // namespace
