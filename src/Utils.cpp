#include <velk/Utils.hpp>

#include "Whitespace.hpp"

#include <cxxabi.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velk {
namespace Utils {

// ===================================================================
// Strings and streams
// ===================================================================

using detail::isWhitespace;

void eatwhitespace(std::istream& in) {
  using traits = std::istream::traits_type;
  for (int c = in.peek(); c != traits::eof() && isWhitespace(traits::to_char_type(c)); c = in.peek())
    in.get();
}

bool eatcharacter(std::istream& in, char c) {
  // Compared as int_type, so the end-of-file value never equals '\xFF'.
  if (in.peek() != std::istream::traits_type::to_int_type(c))
    return false;
  in.get();
  return true;
}

void trimLeading(std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && isWhitespace(s[i]))
    ++i;
  s.erase(0, i);
}

void trimTrailing(std::string& s) {
  std::size_t n = s.size();
  while (n > 0 && isWhitespace(s[n - 1]))
    --n;
  s.resize(n);
}

namespace {

// Finds the non-overlapping occurrences of one pattern, left to right. The
// common path is a vector filter on the pattern's first and last byte with
// a check of the bytes between; a pattern and text built to make that filter
// pass everywhere (periodic ones) would cost time proportional to their
// product, so once the checks outweigh the scanned bytes the search moves
// to Knuth-Morris-Pratt, which is linear for every input.
class PatternFinder {
public:
  explicit PatternFinder(std::string_view pattern) : m_pattern(pattern) {}

  // Start of the first occurrence in [from, end), or end.
  const char* find(const char* from, const char* end) {
    if (std::size_t(end - from) < m_pattern.size())
      return end;
    if (m_pattern.size() == 1) {
      const void* hit = std::memchr(from, m_pattern[0], std::size_t(end - from));
      return hit ? static_cast<const char*>(hit) : end;
    }
    return m_useKmp ? findKmp(from, end) : findFiltered(from, end);
  }

private:
  bool matchesAt(const char* candidate) {
    const std::size_t inner = m_pattern.size() - 2;
    m_checked += inner;
    return std::memcmp(candidate + 1, m_pattern.data() + 1, inner) == 0;
  }

  // Checks outweigh the scan: switch for the rest of the search.
  bool overBudget() const { return m_checked > 4 * m_scanned + 4096; }

  const char* findFiltered(const char* from, const char* end) {
    const std::size_t m = m_pattern.size();
    const char first = m_pattern.front();
    const char last = m_pattern.back();
    // Candidate starts lie in [from, lastStart].
    const char* const lastStart = end - m;
    const char* p = from;
#if defined(__SSE2__)
    const __m128i firstV = _mm_set1_epi8(first);
    const __m128i lastV = _mm_set1_epi8(last);
    for (; lastStart - p >= 15; p += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + (m - 1)));
      unsigned mask = unsigned(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, firstV), _mm_cmpeq_epi8(b, lastV))));
      m_scanned += 16;
      while (mask != 0) {
        const char* candidate = p + __builtin_ctz(mask);
        if (matchesAt(candidate))
          return candidate;
        mask &= mask - 1;
      }
      if (overBudget()) {
        m_useKmp = true;
        return findKmp(p + 16, end);
      }
    }
#endif
    for (; p <= lastStart; ++p) {
      ++m_scanned;
      if (p[0] != first || p[m - 1] != last)
        continue;
      if (matchesAt(p))
        return p;
      if (overBudget()) {
        m_useKmp = true;
        return findKmp(p + 1, end);
      }
    }
    return end;
  }

  const char* findKmp(const char* from, const char* end) {
    const std::size_t m = m_pattern.size();
    if (m_failure.empty()) {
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
  std::vector<std::size_t> m_failure;
  std::size_t m_scanned = 0;
  std::size_t m_checked = 0;
  bool m_useKmp = false;
};

} // namespace

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  if (from.empty())
    return s;
  PatternFinder finder(from);
  const char* p = s.data();
  const char* const end = p + s.size();
  const char* hit = finder.find(p, end);
  if (hit == end)
    return s;

  std::string result;
  result.reserve(to.size() > from.size() ? s.size() + s.size() / 8 : s.size());
  do {
    result.append(p, std::size_t(hit - p)).append(to);
    p = hit + from.size();
    hit = finder.find(p, end);
  } while (hit != end);
  result.append(p, std::size_t(end - p));
  return result;
}

std::string demangle(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  if (status != 0 || !readable)
    return name;
  return readable.get();
}

int screenWidth() {
  winsize size{};
  if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0)
    return 80;
  return size.ws_col;
}

double normalizeLongitude(double longitude) {
  const double x = std::fmod(longitude, 360.0);
  if (x <= -180.0)
    return x + 360.0;
  if (x > 180.0)
    return x - 360.0;
  return x;
}

// ===================================================================
// Base64
// ===================================================================

// ===================================================================
// Escaping
// ===================================================================

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

constexpr bool needsJsonEscape(unsigned char b) { return b < 0x20 || b == '"' || b == '\\'; }

// What escapeJSON writes for each byte, padded to eight so that one fixed
// store writes any of them; `size` is how many of the eight count.
struct JsonEscapes {
  char text[256][8] = {};
  unsigned char size[256] = {};

  constexpr JsonEscapes() {
    for (int b = 0; b < 256; ++b) {
      char* t = text[b];
      t[0] = char(b);
      size[b] = 1;
      if (!needsJsonEscape(static_cast<unsigned char>(b)))
        continue;
      t[0] = '\\';
      size[b] = 2;
      switch (b) {
      case '\t': t[1] = 't'; break;
      case '\n': t[1] = 'n'; break;
      case '\f': t[1] = 'f'; break;
      case '\r': t[1] = 'r'; break;
      case '"':  t[1] = '"'; break;
      case '\\': t[1] = '\\'; break;
      default:
        t[1] = 'u';
        t[2] = '0';
        t[3] = '0';
        t[4] = kUpperHex[b >> 4];
        t[5] = kUpperHex[b & 15];
        size[b] = 6;
      }
    }
  }
};

constexpr JsonEscapes kJsonEscapes;

#if defined(__SSE2__)
inline __m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Bit i set where byte i of `x` needs a JSON escape.
inline unsigned jsonSpecialMask(__m128i x) {
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
  const __m128i quote = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'));
  return unsigned(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}
#endif

std::size_t escapedJsonSize(const char* p, const char* end) {
  std::size_t size = std::size_t(end - p);
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16)
    for (unsigned mask = jsonSpecialMask(load16(p)); mask != 0; mask &= mask - 1)
      size += kJsonEscapes.size[static_cast<unsigned char>(p[__builtin_ctz(mask)])] - 1u;
#endif
  for (; p != end; ++p)
    size += kJsonEscapes.size[static_cast<unsigned char>(*p)] - 1u;
  return size;
}

// Writes one byte's escape; `out` has room for eight bytes.
inline char* putJsonEscape(char* out, unsigned char b) {
  std::memcpy(out, kJsonEscapes.text[b], 8);
  return out + kJsonEscapes.size[b];
}

} // namespace

std::string escapeJSON(const std::string& text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const std::size_t size = escapedJsonSize(p, end);
  if (size == text.size())
    return text;

  // Sixteen spare bytes let every store below be a fixed-size one.
  std::string result(size + 16, '\0');
  char* out = result.data();
#if defined(__SSE2__)
  // A block is stored whole, then the output advances past its clean prefix
  // only; the bytes beyond are overwritten by what follows.
  while (end - p >= 16) {
    const __m128i block = load16(p);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
    const unsigned mask = jsonSpecialMask(block);
    if (mask == 0) {
      p += 16;
      out += 16;
      continue;
    }
    const unsigned clean = unsigned(__builtin_ctz(mask));
    out = putJsonEscape(out + clean, static_cast<unsigned char>(p[clean]));
    p += clean + 1;
  }
#endif
  for (; p != end; ++p)
    out = putJsonEscape(out, static_cast<unsigned char>(*p));
  result.resize(size);
  return result;
}

std::string escapeNonprinting(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x80) {
      result += c;
      continue;
    }
    result += '\\';
    switch (b) {
    case '\a': result += 'a'; break;
    case '\b': result += 'b'; break;
    case '\n': result += 'n'; break;
    case '\v': result += 'v'; break;
    case '\r': result += 'r'; break;
    default:
      result += 'x';
      result += kLowerHex[b >> 4];
      result += kLowerHex[b & 15];
    }
  }
  return result;
}

// ===================================================================
// Word wrapping
// ===================================================================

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

// ===================================================================
// Hex dump
// ===================================================================

namespace {

constexpr std::size_t kHexBytesPerLine = 16;

// "%02X " of every byte, plus one byte of padding for a four-byte store.
struct HexFields {
  char text[256][4] = {};
  constexpr HexFields() {
    for (int b = 0; b < 256; ++b) {
      text[b][0] = kUpperHex[b >> 4];
      text[b][1] = kUpperHex[b & 15];
      text[b][2] = ' ';
      text[b][3] = ' ';
    }
  }
};

constexpr HexFields kHexFields;

// Digits of "%06x": six, or more once the offset needs them.
constexpr unsigned offsetDigits(std::uint32_t offset) {
  return offset < 0x1000000u ? 6 : offset < 0x10000000u ? 7 : 8;
}

// Offset field, byte fields, fill, bars and characters.
constexpr std::size_t hexLineSize(std::uint32_t offset, std::size_t bytes) {
  return 2 + offsetDigits(offset) + 1 + 3 * kHexBytesPerLine + 1 + bytes + 2;
}

char* putHexLine(char* out, const unsigned char* bytes, std::size_t n, std::uint32_t offset,
                 const char (&glyph)[256]) {
  *out++ = '0';
  *out++ = 'x';
  const unsigned digits = offsetDigits(offset);
  for (unsigned i = digits; i-- > 0; offset >>= 4)
    out[i] = kLowerHex[offset & 15];
  out += digits;
  *out++ = ' ';
  for (std::size_t i = 0; i < n; ++i, out += 3)
    std::memcpy(out, kHexFields.text[bytes[i]], 4);
  for (std::size_t i = n; i < kHexBytesPerLine; ++i, out += 3)
    std::memcpy(out, "    ", 4);
  *out++ = '|';
  for (std::size_t i = 0; i < n; ++i)
    out[i] = glyph[bytes[i]];
  out += n;
  *out++ = '|';
  *out++ = '\n';
  return out;
}

} // namespace

std::string hexDump(const char* data, unsigned long count) { return hexDump(data, count, 0); }

std::string hexDump(const char* data, unsigned long count, std::uint32_t firstOffset) {
  if (count == 0)
    return {};
  // The character column follows the locale as it is now, so the table is
  // built per call.
  char glyph[256];
  for (int b = 0; b < 256; ++b)
    glyph[b] = std::isprint(b) ? char(b) : '.';

  const std::size_t fullLines = count / kHexBytesPerLine;
  const std::size_t rest = count % kHexBytesPerLine;
  std::size_t size = 0;
  std::uint32_t offset = firstOffset;
  for (std::size_t i = 0; i < fullLines; ++i, offset += kHexBytesPerLine)
    size += hexLineSize(offset, kHexBytesPerLine);
  if (rest != 0)
    size += hexLineSize(offset, rest);

  std::string result(size, '\0');
  char* out = result.data();
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  offset = firstOffset;
  for (std::size_t i = 0; i < fullLines; ++i, bytes += kHexBytesPerLine, offset += kHexBytesPerLine)
    out = putHexLine(out, bytes, kHexBytesPerLine, offset, glyph);
  if (rest != 0)
    putHexLine(out, bytes, rest, offset, glyph);
  return result;
}

// ===================================================================
// Word splitting
// ===================================================================

std::vector<std::string> simpleWordexp(const std::string& text) {
  std::vector<std::string> words;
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

// ===================================================================
// Environment and shell commands
// ===================================================================

// ===================================================================
// Random numbers
// ===================================================================

} // namespace Utils
} // namespace velk
