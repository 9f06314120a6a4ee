// SPDX-License-Identifier: Apache-2.0
// Straightforward renderings of the text algorithms, exactly as they are
// described step by step: the in-place escapeJSON with its 35-entry table,
// the replaceAll loop, hexDump with one sprintf per field, and wordWrap over
// a string stream (and one plain table rendering of hexDump for the
// benchmarks). They are slow on purpose (quadratic or close to it) and
// serve only as the yardstick that the library's fast code is compared with,
// byte for byte, in the unit tests and the fuzz targets.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace velk::reference {

// The replacement text for each byte from 0x00 to 0x22.
inline const std::string& jsonTable(unsigned char b) {
  static const std::string table[35] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006",
      "\\u0007", "\\u0008", "\\t",     "\\n",     "\\u000B", "\\f",     "\\r",
      "\\u000E", "\\u000F", "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014",
      "\\u0015", "\\u0016", "\\u0017", "\\u0018", "\\u0019", "\\u001A", "\\u001B",
      "\\u001C", "\\u001D", "\\u001E", "\\u001F", " ",       "!",       "\\\""};
  return table[b];
}

inline std::string escapeJSON(const std::string& text) {
  std::string s = text;
  if (s.empty())
    return s;
  std::size_t pos = 0;
  do {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b <= 0x22) {
      const std::string& replacement = jsonTable(b);
      s.replace(pos, 1, replacement);
      pos += replacement.size();
    } else if (b == '\\') {
      s.replace(pos, 1, "\\\\");
      pos += 2;
    } else {
      ++pos;
    }
  } while (pos < s.size());
  return s;
}

// With the library's choice for an empty `from`: `s` comes back unchanged.
inline std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  if (from.empty())
    return s;
  std::size_t pos = 0;
  do {
    pos = s.find(from, pos);
    if (pos == std::string::npos)
      break;
    s.replace(pos, from.size(), to);
    pos += to.size();
  } while (pos < s.size());
  return s;
}

inline std::string hexDump(const char* data, unsigned long count, std::uint64_t firstOffset = 0) {
  std::string result;
  std::uint64_t offset = firstOffset;
  char field[32];
  while (count > 0) {
    const unsigned long n = count < 16 ? count : 16;
    std::snprintf(field, sizeof field, "0x%06llx ", static_cast<unsigned long long>(offset));
    result += field;
    for (unsigned long i = 0; i < n; ++i) {
      std::snprintf(field, sizeof field, "%02X ", static_cast<unsigned char>(data[i]));
      result += field;
    }
    for (unsigned long i = n; i < 16; ++i)
      result += "   ";
    result += "|";
    for (unsigned long i = 0; i < n; ++i)
      result += std::isprint(static_cast<unsigned char>(data[i])) ? data[i] : '.';
    result += "|\n";
    data += n;
    count -= n;
    offset += 16;
  }
  return result;
}

// The same dump as one loop over the bytes with 256-entry tables of "%02X "
// fields and of characters, and the offset written digit by digit: the plain rendering that a
// fast one should beat, for the benchmarks (the tests check that it gives
// what hexDump above gives).
inline std::string hexDumpTable(const char* data, unsigned long count,
                                std::uint64_t firstOffset = 0) {
  static const struct Fields {
    char field[256][3];
    Fields() {
      for (int b = 0; b < 256; ++b) {
        field[b][0] = "0123456789ABCDEF"[b >> 4];
        field[b][1] = "0123456789ABCDEF"[b & 15];
        field[b][2] = ' ';
      }
    }
  } table;
  // The character column per byte, as the locale is now.
  char glyph[256];
  for (int b = 0; b < 256; ++b)
    glyph[b] = std::isprint(b) ? static_cast<char>(b) : '.';
  std::string result;
  result.reserve((count + 15) / 16 * 80);
  std::uint64_t offset = firstOffset;
  char line[96];
  while (count > 0) {
    const unsigned long n = count < 16 ? count : 16;
    char* p = line;
    *p++ = '0';
    *p++ = 'x';
    int digits = 6;
    while (digits < 16 && offset >> (4 * digits) != 0)
      ++digits;
    for (int d = digits - 1; d >= 0; --d)
      *p++ = "0123456789abcdef"[(offset >> (4 * d)) & 15];
    *p++ = ' ';
    for (unsigned long i = 0; i < n; ++i, p += 3)
      std::memcpy(p, table.field[static_cast<unsigned char>(data[i])], 3);
    for (unsigned long i = n; i < 16; ++i, p += 3)
      std::memcpy(p, "   ", 3);
    *p++ = '|';
    for (unsigned long i = 0; i < n; ++i)
      *p++ = glyph[static_cast<unsigned char>(data[i])];
    *p++ = '|';
    *p++ = '\n';
    result.append(line, static_cast<std::size_t>(p - line));
    data += n;
    count -= n;
    offset += 16;
  }
  return result;
}

// With the library's choice for a `lineLength` of 0: no limit after the
// first line. Reads words with the stream's own whitespace test, which in
// the classic locale is the library's.
inline std::vector<std::string> wordWrap(const std::string& text, unsigned long lineLength,
                                         unsigned long firstLength = 0) {
  std::vector<std::string> lines;
  if (text.empty())
    return lines;
  const unsigned long later = lineLength == 0 ? ~0ul : lineLength;
  unsigned long limit = firstLength != 0 ? firstLength : later;
  auto trimmed = [](std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
      s.pop_back();
    return s;
  };
  std::istringstream in(text);
  std::string line;
  std::string word;
  while (in >> word) {
    if (!line.empty() && line.size() + word.size() > limit) {
      lines.push_back(trimmed(line));
      line.clear();
      limit = later;
    }
    while (word.size() > limit) {
      lines.push_back(word.substr(0, limit));
      word.erase(0, limit);
      limit = later;
    }
    line += word + " ";
  }
  line = trimmed(line);
  if (!line.empty())
    lines.push_back(line);
  return lines;
}

// `length` bytes drawn from `alphabet` (repeat a byte in it to make it more
// frequent).
inline std::string randomText(std::mt19937& rng, std::size_t length, const std::string& alphabet) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string s(length, '\0');
  for (char& c : s)
    c = alphabet[pick(rng)];
  return s;
}

// `length` bytes of every value, uniformly.
inline std::string randomBytes(std::mt19937& rng, std::size_t length) {
  std::uniform_int_distribution<int> pick(0, 255);
  std::string s(length, '\0');
  for (char& c : s)
    c = static_cast<char>(pick(rng));
  return s;
}

} // namespace velk::reference
