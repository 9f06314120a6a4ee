// SPDX-License-Identifier: Apache-2.0
// Fuzz target for hexDump of any bytes. The whole input is dumped with the
// default first offset; the bytes after the first four are dumped again with
// the first offset those four bytes give (little-endian), which reaches the
// seven- and eight-digit offsets and the nine-digit ones past 4 GiB.
//
// Properties, each of which aborts with a description on stderr:
// - both dumps give byte for byte what the literal per-field sprintf
//   algorithm gives;
// - with the default first offset there are ceil(n / 16) lines, each ended
//   by its only newline, the full ones 76 bytes long with the newline and
//   the last one 60 + (n % 16 or 16); every line has its opening bar at
//   index 57 and its closing bar just before the newline, with that line's
//   bytes between them.

#include <velk/Utils.hpp>

#include "FuzzCheck.hpp"
#include "TextReference.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using velk_fuzz::Checker;

void checkLayout(const std::string& dump, const char* data, std::size_t size,
                 const Checker& check) {
  const std::size_t lines = (size + 15) / 16;
  std::size_t at = 0;
  for (std::size_t line = 0; line < lines; ++line) {
    const std::size_t bytes = line + 1 < lines ? 16 : size - 16 * line;
    const std::size_t length = 60 + bytes;
    check.require(dump.size() >= at + length, "hexDump is shorter than its byte count asks");
    const std::string_view text(dump.data() + at, length);
    check.require(text.find('\n') == length - 1,
                  "a hexDump line is not as long as its byte count asks");
    check.require(text[57] == '|' && text[length - 2] == '|',
                  "a hexDump line has its bars elsewhere");
    for (std::size_t i = 0; i < bytes; ++i) {
      const char c = data[16 * line + i];
      const auto b = static_cast<unsigned char>(c);
      check.require(text[58 + i] == ((b >= 0x20 && b < 0x7F) ? c : '.'),
                    "a hexDump character column does not show the line's bytes");
    }
    at += length;
  }
  check.require(dump.size() == at, "hexDump is longer than its byte count asks");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const Checker check("hexdump", velk_fuzz::asText(data, size));
  const std::string dump = velk::Utils::hexDump(bytes, size);
  check.require(dump == velk::reference::hexDump(bytes, size),
                "hexDump differs from the literal algorithm");
  checkLayout(dump, bytes, size, check);
  if (size >= 4) {
    const std::uint32_t firstOffset = data[0] | std::uint32_t{data[1]} << 8 |
                                      std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24;
    check.require(velk::Utils::hexDump(bytes + 4, size - 4, firstOffset) ==
                      velk::reference::hexDump(bytes + 4, size - 4, firstOffset),
                  "hexDump with a first offset differs from the literal algorithm");
  }
  return 0;
}
