// SPDX-License-Identifier: Apache-2.0
// Fuzz target for the word splitter: simpleWordexp of any text.
//
// Properties, each of which aborts with a description on stderr:
// - no word is empty, and there are no more words than runs of
//   non-whitespace bytes;
// - for text without double quotes or backslashes, the words are exactly
//   the text split at whitespace;
// - the words written back and joined by single spaces split into the same
//   words again, whether written with a backslash before every double
//   quote, backslash and whitespace byte, or inside double quotes with a
//   backslash before every double quote and before every backslash that
//   precedes one of those two (a backslash before any other byte inside
//   quotes stands for itself).

#include <velk/Utils.hpp>

#include "FuzzCheck.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;
using velk_fuzz::Checker;

bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

Words whitespaceSplit(const std::string& text) {
  Words words;
  std::string word;
  for (const char c : text) {
    if (!isWhitespace(c)) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty())
    words.push_back(word);
  return words;
}

std::string escaped(const Words& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty())
      text += ' ';
    for (const char c : word) {
      if (c == '"' || c == '\\' || isWhitespace(c))
        text += '\\';
      text += c;
    }
  }
  return text;
}

bool quoteOrBackslash(char c) { return c == '"' || c == '\\'; }

std::string quoted(const Words& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty())
      text += ' ';
    text += '"';
    for (std::size_t i = 0; i < word.size(); ++i) {
      const char c = word[i];
      const bool bareBackslash = c == '\\' && i + 1 < word.size() && !quoteOrBackslash(word[i + 1]);
      if (quoteOrBackslash(c) && !bareBackslash)
        text += '\\';
      text += c;
    }
    text += '"';
  }
  return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(velk_fuzz::asText(data, size));
  const Checker check("wordexp", text);
  const Words words = velk::Utils::simpleWordexp(text);
  const Words split = whitespaceSplit(text);
  for (const std::string& word : words)
    check.require(!word.empty(), "simpleWordexp gives an empty word");
  check.require(words.size() <= split.size(), "more words than runs of non-whitespace");
  if (text.find_first_of("\"\\") == std::string::npos)
    check.require(words == split,
                  "without quotes or backslashes the words are not a whitespace split");
  check.require(velk::Utils::simpleWordexp(escaped(words)) == words,
                "the words, escaped and joined, do not split into the same words");
  check.require(velk::Utils::simpleWordexp(quoted(words)) == words,
                "the words, quoted and joined, do not split into the same words");
  return 0;
}
