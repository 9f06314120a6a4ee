// SPDX-License-Identifier: Apache-2.0
// The word splitting of velk::Utils: simpleWordexp, text split into words
// as a very small shell splits them.

#include <velk/Utils.hpp>

#include "Whitespace.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace velk {
namespace Utils {

using detail::isWhitespace;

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

} // namespace Utils
} // namespace velk
