// SPDX-License-Identifier: Apache-2.0
// The input framing of velk-util, apart from any file descriptor: a line
// splitter, a gatherer of whole lines with a length limit, and the streaming
// Base64 decoder. Each takes its input in pieces of any size and gives what
// it gives for the whole input at once, so that the program can hand on every
// read as it arrives and the fuzz target can check exactly that.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace velk::cli {

// Splits a byte stream into lines at '\n' (not part of the line) without
// holding any of it: each piece of input is handed on at once.
class LineSplitter {
public:
  // Calls piece(std::string_view text, bool lineEnds) for each stretch of
  // `data` that lies within one line; `lineEnds` says whether the line ends
  // with that stretch. An empty `data` calls nothing.
  template <typename Piece> void feed(std::string_view data, Piece&& piece) {
    while (!data.empty()) {
      const void* newline = std::memchr(data.data(), '\n', data.size());
      if (!newline) {
        piece(data, false);
        m_lineOpen = true;
        return;
      }
      const auto length = static_cast<std::size_t>(static_cast<const char*>(newline) - data.data());
      piece(data.substr(0, length), true);
      m_lineOpen = false;
      data.remove_prefix(length + 1);
    }
  }

  // Ends the input: a last line without '\n' ends here, with an empty piece.
  template <typename Piece> void finish(Piece&& piece) {
    if (m_lineOpen)
      piece(std::string_view(), true);
    m_lineOpen = false;
  }

private:
  bool m_lineOpen = false;
};

// Gathers whole lines (numbered from 1) of at most `limit` bytes. A longer
// line is not kept: the bytes beyond the limit are dropped as they arrive and
// the line is reported as too long once it ends, so memory stays bounded.
class LineGatherer {
public:
  // Reserves the limit at once: the pages of a long line are then written
  // once, never copied to a larger buffer while the rest of it is read.
  explicit LineGatherer(std::size_t limit) : m_limit(limit) { m_line.reserve(limit); }

  // Calls line(const std::string& text, unsigned long number) for each line
  // of at most the limit that ends within `data`, and tooLong(unsigned long
  // number) for each longer one.
  template <typename Line, typename TooLong>
  void feed(std::string_view data, Line&& line, TooLong&& tooLong) {
    m_splitter.feed(
        data, [&](std::string_view piece, bool lineEnds) { add(piece, lineEnds, line, tooLong); });
  }

  // Ends the input, delivering a last line without '\n'.
  template <typename Line, typename TooLong> void finish(Line&& line, TooLong&& tooLong) {
    m_splitter.finish(
        [&](std::string_view piece, bool lineEnds) { add(piece, lineEnds, line, tooLong); });
  }

  std::size_t limit() const { return m_limit; }

private:
  template <typename Line, typename TooLong>
  void add(std::string_view piece, bool lineEnds, Line& line, TooLong& tooLong) {
    if (!m_tooLong && piece.size() > m_limit - m_line.size()) {
      m_tooLong = true;
      m_line.clear();
    }
    if (!m_tooLong)
      m_line.append(piece);
    if (!lineEnds)
      return;
    ++m_number;
    if (m_tooLong)
      tooLong(m_number);
    else
      line(static_cast<const std::string&>(m_line), m_number);
    m_line.clear();
    m_tooLong = false;
  }

  LineSplitter m_splitter;
  std::size_t m_limit;
  std::string m_line;
  unsigned long m_number = 0;
  bool m_tooLong = false;
};

// Decodes Base64 text as coreutils `base64 -d` does: every '\n' is dropped
// wherever it stands, the rest is read in groups of four characters, a group
// may end in "=" or "==", and a padded group may be followed by more groups.
// Any other byte, a misplaced '=' or a last group of fewer than four
// characters makes the input invalid; the bytes decoded before that point
// (including the leading characters of the bad group, as coreutils writes
// them) are still given. With `ignoreGarbage`, as with `base64 -d -i`, every
// byte outside the alphabet and "=" is dropped instead, wherever it stands.
// Bytes are decoded by the library's base64_decode.
class Base64StreamDecoder {
public:
  explicit Base64StreamDecoder(bool ignoreGarbage = false) : m_ignoreGarbage(ignoreGarbage) {}

  // Appends to `out` the bytes of every group completed by `data`. Returns
  // false once the input has turned out invalid; later calls then add
  // nothing.
  bool feed(std::string_view data, std::string& out);

  // Ends the input: false, after appending what the last group decodes to,
  // when characters of an incomplete group are left (or the input was
  // invalid before).
  bool finish(std::string& out);

private:
  // Decodes m_text, whose size is a multiple of four, a slice at a time.
  void decodeGroups(std::string& out);

  std::string m_text;    // non-newline characters not decoded yet
  std::string m_pending; // the characters of an incomplete last group
  std::string m_slice;   // the characters of one call of the library
  bool m_valid = true;
  bool m_ignoreGarbage;
};

} // namespace velk::cli
