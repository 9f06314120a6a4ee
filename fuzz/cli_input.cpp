// SPDX-License-Identifier: Apache-2.0
// Fuzz target for velk-util's input framing (tools/StreamInput.hpp): the
// first byte seeds the sizes of the reads the input is split into (1 to 32
// bytes, with empty reads between), the second picks a line limit of 0 to 63
// for the line gatherer, and the rest is the input.
//
// Properties, each of which aborts with a description on stderr:
// - the line splitter gives the same lines read by read as in one piece, no
//   piece holds a '\n', and the lines are those of the input split at '\n'
//   (a last line without '\n' included);
// - the line gatherer gives the same lines and over-long line numbers read by
//   read as in one piece, and as the input's lines measured against the limit;
// - the streaming Base64 decoder gives the same bytes and the same verdict
//   read by read as in one piece, and as a literal rendering of what
//   coreutils `base64 -d` does (every '\n' dropped, groups of four, "xx==" and
//   "xxx=" allowed anywhere, the bytes of a bad group's leading characters
//   written before it stops);
// - wrapping (both wordWrap and wordWrap2) and word splitting done piece by
//   piece give what one library call on the whole input gives, with pieces
//   of 1 to 8 bytes and widths of 1 to 16 picked by the first two bytes.

#include "Pieces.hpp"
#include "StreamInput.hpp"

#include "FuzzCheck.hpp"

#include <velk/Utils.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using velk_fuzz::Checker;

// The read sizes one input is split into.
class Reads {
public:
  explicit Reads(std::uint8_t seed) : m_state(seed * 2654435761u + 1) {}

  // Calls chunk(std::string_view) for consecutive reads covering `data`.
  template <typename Chunk> void split(std::string_view data, Chunk&& chunk) {
    while (!data.empty()) {
      const std::uint32_t r = next();
      if (r % 7 == 0)
        chunk(std::string_view());
      const std::size_t size = std::min<std::size_t>(data.size(), 1 + (r >> 8) % 32);
      chunk(data.substr(0, size));
      data.remove_prefix(size);
    }
  }

private:
  std::uint32_t next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return m_state;
  }
  std::uint32_t m_state;
};

// ---------------------------------------------------------------- lines

struct SplitLines {
  std::vector<std::string> lines;
  bool pieceHeldNewline = false;
  bool operator==(const SplitLines& o) const {
    return lines == o.lines && pieceHeldNewline == o.pieceHeldNewline;
  }
};

template <typename Feeder> SplitLines splitLines(Feeder&& feeder) {
  velk::cli::LineSplitter splitter;
  SplitLines result;
  std::string line;
  const auto piece = [&](std::string_view text, bool lineEnds) {
    result.pieceHeldNewline |= text.find('\n') != std::string_view::npos;
    line.append(text);
    if (lineEnds) {
      result.lines.push_back(line);
      line.clear();
    }
  };
  feeder([&](std::string_view data) { splitter.feed(data, piece); });
  splitter.finish(piece);
  return result;
}

std::vector<std::string> literalLines(std::string_view input) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < input.size()) {
    const std::size_t newline = input.find('\n', start);
    if (newline == std::string_view::npos) {
      lines.emplace_back(input.substr(start));
      break;
    }
    lines.emplace_back(input.substr(start, newline - start));
    start = newline + 1;
  }
  return lines;
}

// "N:text" for a line, "N!" for one over the limit.
template <typename Feeder>
std::vector<std::string> gatherLines(std::size_t limit, Feeder&& feeder) {
  velk::cli::LineGatherer gatherer(limit);
  std::vector<std::string> events;
  const auto line = [&](const std::string& text, unsigned long number) {
    events.push_back(std::to_string(number) + ":" + text);
  };
  const auto tooLong = [&](unsigned long number) {
    events.push_back(std::to_string(number) + "!");
  };
  feeder([&](std::string_view data) { gatherer.feed(data, line, tooLong); });
  gatherer.finish(line, tooLong);
  return events;
}

std::vector<std::string> literalGathered(std::string_view input, std::size_t limit) {
  std::vector<std::string> events;
  unsigned long number = 0;
  for (const std::string& line : literalLines(input)) {
    ++number;
    events.push_back(std::to_string(number) + (line.size() > limit ? "!" : ":" + line));
  }
  return events;
}

// ---------------------------------------------------------------- Base64

struct Decoded {
  std::string bytes;
  bool valid = true;
  bool operator==(const Decoded& o) const { return bytes == o.bytes && valid == o.valid; }
};

template <typename Feeder> Decoded decodeStream(Feeder&& feeder) {
  velk::cli::Base64StreamDecoder decoder;
  Decoded result;
  feeder([&](std::string_view data) { result.valid &= decoder.feed(data, result.bytes); });
  result.valid &= decoder.finish(result.bytes);
  return result;
}

int sextet(char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

Decoded literalDecode(std::string_view input) {
  std::string text;
  for (const char c : input)
    if (c != '\n')
      text += c;
  Decoded result;
  const auto fail = [&] {
    result.valid = false;
    return result;
  };
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const std::size_t n = std::min<std::size_t>(4, text.size() - i);
    const char* g = text.data() + i;
    if (n < 2 || sextet(g[0]) < 0 || sextet(g[1]) < 0)
      return fail();
    result.bytes += static_cast<char>(sextet(g[0]) << 2 | sextet(g[1]) >> 4);
    if (n == 2)
      return fail();
    if (g[2] == '=') {
      if (n != 4 || g[3] != '=')
        return fail();
      continue;
    }
    if (sextet(g[2]) < 0)
      return fail();
    result.bytes += static_cast<char>((sextet(g[1]) << 4 & 0xF0) | sextet(g[2]) >> 2);
    if (n == 3)
      return fail();
    if (g[3] == '=')
      continue;
    if (sextet(g[3]) < 0)
      return fail();
    result.bytes += static_cast<char>((sextet(g[2]) << 6 & 0xC0) | sextet(g[3]));
  }
  return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2)
    return 0;
  const std::string_view input = velk_fuzz::asText(data + 2, size - 2);
  const Checker check("cli_input", input);
  const std::size_t limit = data[1] % 64;
  const auto whole = [&](auto&& chunk) { chunk(input); };
  const auto inReads = [&](auto&& chunk) { Reads(data[0]).split(input, chunk); };

  const SplitLines oneRead = splitLines(whole);
  check.require(splitLines(inReads) == oneRead, "the splitter's lines do not depend on the reads");
  check.require(!oneRead.pieceHeldNewline, "no piece holds a line break");
  check.require(oneRead.lines == literalLines(input), "the lines are the input split at '\\n'");

  const std::vector<std::string> gathered = gatherLines(limit, whole);
  check.require(gatherLines(limit, inReads) == gathered,
                "the gathered lines do not depend on the reads");
  check.require(gathered == literalGathered(input, limit),
                "the gathered lines are the input's lines held against the limit");

  const Decoded decoded = decodeStream(whole);
  check.require(decodeStream(inReads) == decoded, "the decoded bytes do not depend on the reads");
  const Decoded literal = literalDecode(input);
  if (!(decoded == literal))
    check.violated("decoded " + velk_fuzz::visible(decoded.bytes) +
                   (decoded.valid ? " (valid)" : " (invalid)") + ", coreutils gives " +
                   velk_fuzz::visible(literal.bytes) + (literal.valid ? " (valid)" : " (invalid)"));

  const std::string text(input);
  const std::size_t pieceSize = 1 + data[0] % 8;
  const unsigned long width = 1 + data[1] % 16;
  const unsigned long first = data[0] / 8 % 20; // 0: as wide as the others
  const auto collect = [](std::vector<std::string>& into) {
    return [&into](const std::vector<std::string>& part) {
      into.insert(into.end(), part.begin(), part.end());
    };
  };
  for (const bool slice : {false, true}) {
    std::string pieces;
    const bool any = velk::cli::wrapInPieces(text, width, first, slice, pieceSize,
                                             [&](std::string_view bytes) { pieces += bytes; });
    std::string whole;
    for (const std::string& line : slice ? velk::Utils::wordWrap2(text, width, first)
                                         : velk::Utils::wordWrap(text, width, first))
      whole += line + "\n";
    if (pieces != whole || any == whole.empty())
      check.violated(std::string(slice ? "wordWrap2" : "wordWrap") + " in pieces of " +
                     std::to_string(pieceSize) + ", width " + std::to_string(width) + ", first " +
                     std::to_string(first) + " differs from one call");
  }
  std::vector<std::string> words;
  velk::cli::splitInPieces(text, pieceSize, collect(words));
  check.require(words == velk::Utils::simpleWordexp(text),
                "simpleWordexp in pieces equals one call");
  return 0;
}
