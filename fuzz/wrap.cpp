// SPDX-License-Identifier: Apache-2.0
// Fuzz target for the word wrappers: wordWrap and wordWrap2 of any text, with
// a `lineLength` of 1 to 200 picked by the first byte and a `firstLength` of
// 0 to 200 (0: the same as `lineLength`) picked by the second; the rest of
// the input is the text.
//
// Properties, each of which aborts with a description on stderr:
// - wordWrap gives what the literal string-stream algorithm gives; no line
//   is empty or longer than its width (`firstLength` or `lineLength` for the
//   first, `lineLength` for the others); a line is words joined by single
//   spaces; and the lines' words, joined, are the text's words joined, in
//   order (a word longer than a line is cut into pieces, nothing is lost);
// - the lines of wordWrap2 joined give the text; no line is empty or longer
//   than its width; and every line but the last ends at the last break of
//   its window (a whitespace byte followed by another byte), or, when its
//   window holds none, fills the whole window.

#include <velk/Utils.hpp>

#include "FuzzCheck.hpp"
#include "TextReference.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using velk_fuzz::Checker;

bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct Widths {
  unsigned long line;
  unsigned long first;
  unsigned long of(std::size_t index) const { return index == 0 && first != 0 ? first : line; }
};

// The non-whitespace bytes of `text`, in order.
std::string wordBytes(const std::string& text) {
  std::string bytes;
  for (const char c : text)
    if (!isWhitespace(c))
      bytes += c;
  return bytes;
}

void checkWordWrap(const std::string& text, Widths widths, const Checker& check) {
  const Lines lines = velk::Utils::wordWrap(text, widths.line, widths.first);
  check.require(lines == velk::reference::wordWrap(text, widths.line, widths.first),
                "wordWrap differs from the literal algorithm");
  std::string joinedWords;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    check.require(!line.empty(), "wordWrap gives an empty line");
    check.require(line.size() <= widths.of(i), "a wordWrap line is longer than its width");
    check.require(line.front() != ' ' && line.back() != ' ',
                  "a wordWrap line has a space at an end");
    for (std::size_t k = 0; k < line.size(); ++k) {
      check.require(line[k] == ' ' || !isWhitespace(line[k]),
                    "a wordWrap line holds whitespace other than a space");
      check.require(line[k] != ' ' || line[k + 1] != ' ',
                    "a wordWrap line holds two spaces in a row");
    }
    joinedWords += wordBytes(line);
  }
  check.require(joinedWords == wordBytes(text), "wordWrap loses, adds or reorders words");
}

bool isBreak(const std::string& text, std::size_t p) {
  return p + 1 < text.size() && isWhitespace(text[p]) && !isWhitespace(text[p + 1]);
}

void checkWordWrap2(const std::string& text, Widths widths, const Checker& check) {
  const Lines lines = velk::Utils::wordWrap2(text, widths.line, widths.first);
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t width = widths.of(i);
    check.require(!line.empty(), "wordWrap2 gives an empty line");
    check.require(line.size() <= width, "a wordWrap2 line is longer than its width");
    const std::size_t start = joined.size();
    joined += line;
    if (i + 1 == lines.size())
      break;
    // The window runs from `start` for `width` bytes; it cannot reach the end
    // of the text, or this line would be the last.
    const std::size_t windowEnd = start + width - 1;
    check.require(windowEnd < text.size() - 1, "wordWrap2 breaks where the rest of the text fits");
    const std::size_t lineEnd = start + line.size() - 1;
    std::size_t lastBreak = 0;
    for (std::size_t p = start + 1; p <= windowEnd; ++p)
      if (isBreak(text, p))
        lastBreak = p;
    if (lastBreak != 0)
      check.require(lineEnd == lastBreak,
                    "a wordWrap2 line does not end at the last break of its window");
    else
      check.require(lineEnd == windowEnd,
                    "a wordWrap2 line without a break does not fill its window");
  }
  check.require(joined == text, "the lines of wordWrap2 joined do not give the text");
  check.require(text.empty() == lines.empty(), "wordWrap2 gives no lines for a text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Checker check("wrap", velk_fuzz::asText(data, size));
  if (size < 2)
    return 0;
  const Widths widths{1 + data[0] % 200ul, data[1] % 201ul};
  const std::string text(velk_fuzz::asText(data + 2, size - 2));
  checkWordWrap(text, widths, check);
  checkWordWrap2(text, widths, check);
  return 0;
}
