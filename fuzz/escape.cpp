// SPDX-License-Identifier: Apache-2.0
// Fuzz target for the escapes: escapeJSON and escapeNonprinting of any
// bytes.
//
// Properties, each of which aborts with a description on stderr:
// - escapeJSON gives byte for byte what the literal in-place algorithm
//   gives, and its output holds no byte below 0x20; escapeJSONTo and
//   escapeJSONAppend give the same bytes;
// - read back as the inside of a JSON string, the escapeJSON output gives
//   the input again, using only \t \n \f \r \" \\ and \u00XX escapes with
//   upper-case digits;
// - escapeNonprinting output holds only bytes 0x20 to 0x7F, and text made
//   only of such bytes comes back unchanged; every other byte becomes two
//   or four characters, so the output length follows from the input.

#include <velk/Utils.hpp>

#include "FuzzCheck.hpp"
#include "TextReference.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using velk_fuzz::Checker;

int upperHexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The text a JSON reader makes of `escaped`; aborts on what a reader would
// reject or what escapeJSON must not write.
std::string readJsonString(const std::string& escaped, const Checker& check) {
  std::string text;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    check.require(c != '"', "escapeJSON leaves a bare double quote");
    if (c != '\\') {
      text += c;
      continue;
    }
    check.require(++i < escaped.size(), "escapeJSON output ends inside an escape");
    switch (escaped[i]) {
    case 't':
      text += '\t';
      break;
    case 'n':
      text += '\n';
      break;
    case 'f':
      text += '\f';
      break;
    case 'r':
      text += '\r';
      break;
    case '"':
      text += '"';
      break;
    case '\\':
      text += '\\';
      break;
    case 'u': {
      check.require(escaped.compare(i + 1, 2, "00") == 0 && i + 4 < escaped.size(),
                    "a \\u escape of escapeJSON is not \\u00XX");
      const int high = upperHexValue(escaped[i + 3]);
      const int low = upperHexValue(escaped[i + 4]);
      check.require(high >= 0 && high <= 1 && low >= 0,
                    "a \\u escape of escapeJSON is not \\u0000 to \\u001F in upper case");
      text += static_cast<char>(high * 16 + low);
      i += 4;
      break;
    }
    default:
      check.violated("escapeJSON writes an escape a JSON reader rejects");
    }
  }
  return text;
}

bool printableAscii(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x20 && b <= 0x7F;
}

void checkJson(const std::string& text, const Checker& check) {
  const std::string escaped = velk::Utils::escapeJSON(text);
  check.require(escaped == velk::reference::escapeJSON(text),
                "escapeJSON differs from the literal algorithm");
  for (const char c : escaped)
    check.require(static_cast<unsigned char>(c) >= 0x20, "escapeJSON leaves a byte below 0x20");
  check.require(readJsonString(escaped, check) == text,
                "escapeJSON output does not read back as the input");
  // The forms that write into the caller's memory give the same bytes, in
  // a buffer of exactly the bound and after what a string already holds.
  std::string buffer(velk::Utils::escapeJSONBound(text.size()), '\0');
  const std::size_t written = velk::Utils::escapeJSONTo(text, buffer.data());
  check.require(written <= buffer.size() && buffer.compare(0, written, escaped) == 0 &&
                    written == escaped.size(),
                "escapeJSONTo writes other bytes than escapeJSON returns");
  std::string appended = "kept";
  velk::Utils::escapeJSONAppend(text, appended);
  check.require(appended == "kept" + escaped, "escapeJSONAppend appends other bytes");
}

std::size_t nonprintingLength(char c) {
  if (printableAscii(c))
    return 1;
  switch (c) {
  case '\a':
  case '\b':
  case '\n':
  case '\v':
  case '\r':
    return 2;
  default:
    return 4;
  }
}

void checkNonprinting(const std::string& text, const Checker& check) {
  const std::string escaped = velk::Utils::escapeNonprinting(text);
  std::size_t expectedLength = 0;
  bool allPrintable = true;
  for (const char c : text) {
    expectedLength += nonprintingLength(c);
    allPrintable = allPrintable && printableAscii(c);
  }
  for (const char c : escaped)
    check.require(printableAscii(c), "escapeNonprinting leaves a byte outside 0x20 to 0x7F");
  check.require(escaped.size() == expectedLength, "escapeNonprinting output length");
  check.require(!allPrintable || escaped == text,
                "escapeNonprinting changes text of bytes 0x20 to 0x7F only");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(velk_fuzz::asText(data, size));
  const Checker check("escape", text);
  checkJson(text, check);
  checkNonprinting(text, check);
  return 0;
}
