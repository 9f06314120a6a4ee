// SPDX-License-Identifier: Apache-2.0
// The word wrappers of velk::Utils: wordWrap re-flows the words into lines,
// wordWrap2 slices the text unchanged.

#include <velk/Utils.hpp>

#include "Whitespace.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velk {
namespace Utils {

using detail::isWhitespace;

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

} // namespace Utils
} // namespace velk
