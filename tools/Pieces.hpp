// SPDX-License-Identifier: Apache-2.0
// velk-util's word wrapping and word splitting of one line, done by the
// library functions on pieces of the line so that their results (a string
// for each output line or word) stay small however many lines or words a
// long input line gives. The output is exactly what one call on the whole
// line gives; the fuzz target cli_input checks that.
#pragma once

#include <velk/Utils.hpp>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velk::cli {

// The library's whitespace: what its wrappers and word splitter break at.
constexpr bool isLibraryWhitespace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Writes the library's wordWrap (or, with `slice`, wordWrap2) of `text`,
// each line followed by '\n', through write(std::string_view). Returns
// whether there was any line. Each call of the library takes at most
// `pieceSize` bytes of `text` besides the output line in progress, which it
// wraps again: that line is all the two pieces share. A first line wider
// than a piece is written as it grows and stands in the next call as a
// one-byte word "x", with the first width shortened by what it no longer
// holds. A width of 0 or above `pieceSize` gives few long lines, and the
// whole text is wrapped at once.
template <typename Write>
bool wrapInPieces(const std::string& text, unsigned long width, unsigned long first, bool slice,
                  std::size_t pieceSize, Write&& write) {
  const auto wrap = [&](const std::string& part, unsigned long firstWidth) {
    return slice ? velk::Utils::wordWrap2(part, width, firstWidth)
                 : velk::Utils::wordWrap(part, width, firstWidth);
  };
  bool any = false;
  bool written = false; // the first line's start is out, and "x" stands for it
  const auto emit = [&](const std::vector<std::string>& lines, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      std::string_view line = lines[i];
      if (written)
        line.remove_prefix(1);
      written = false;
      write(line);
      write(std::string_view("\n"));
      any = true;
    }
  };
  if (width == 0 || width > pieceSize || text.size() <= pieceSize) {
    const std::vector<std::string> lines = wrap(text, first);
    emit(lines, lines.size());
    return any;
  }
  std::string piece; // the output line in progress, then the next bytes of text
  std::size_t at = 0;
  while (true) {
    const std::size_t take = std::min(pieceSize, text.size() - at);
    piece.append(text, at, take);
    at += take;
    std::vector<std::string> lines = wrap(piece, first);
    if (at == text.size()) {
      emit(lines, lines.size());
      return any || written;
    }
    piece.clear();
    if (lines.empty())
      continue; // only whitespace so far, which wordWrap drops
    // The last line may still grow; every other is final, and after one the
    // first line's width is used up.
    if (lines.size() > 1)
      first = width;
    emit(lines, lines.size() - 1);
    piece = std::move(lines.back());
    if (slice)
      continue;
    // wordWrap trims the line in progress: a word that ended there has ended.
    const bool wordEnded = isLibraryWhitespace(text[at - 1]);
    if (piece.size() > pieceSize) {
      // Only the first line can be this wide. What precedes its last word, if
      // that word may go on, is final: out with it.
      const std::size_t head = wordEnded ? piece.size() : piece.rfind(' ');
      if (head != std::string::npos && head > 1) {
        write(std::string_view(piece).substr(written ? 1 : 0, head - (written ? 1 : 0)));
        written = true;
        first -= static_cast<unsigned long>(head - 1);
        piece = wordEnded ? std::string("x") : "x" + piece.substr(head);
      }
    }
    if (wordEnded)
      piece += ' ';
  }
}

// Hands the library's simpleWordexp of `text` to emit(const
// std::vector<std::string>& words) a few words at a time. The text is cut,
// once a piece has `pieceSize` bytes, at whitespace outside quotes and not
// escaped: the words on either side of such a place do not depend on each
// other.
template <typename Emit>
void splitInPieces(const std::string& text, std::size_t pieceSize, Emit&& emit) {
  if (text.size() <= pieceSize) {
    emit(velk::Utils::simpleWordexp(text));
    return;
  }
  bool inQuotes = false;
  bool escaped = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      inQuotes = !inQuotes;
    } else if (!inQuotes && isLibraryWhitespace(c) && i - start >= pieceSize) {
      emit(velk::Utils::simpleWordexp(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  emit(velk::Utils::simpleWordexp(text.substr(start)));
}

} // namespace velk::cli
