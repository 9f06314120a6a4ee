// SPDX-License-Identifier: Apache-2.0
// [example]
// Results into your own memory: the Base64 and JSON escape forms that write
// into a buffer you sized, or onto the end of a string you keep, so that a
// program encoding record after record allocates nothing per record.
#include <velk/Utils.hpp>

#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace ut = velk::Utils;

int main() {
  const unsigned char blob[] = {0x00, 0xFF, 0x10, 'v', 'e', 'l', 'k'};

  // Encoding: the size is exact.
  std::vector<char> text(ut::base64_encoded_size(sizeof blob));
  const std::size_t length = ut::base64_encode_to(blob, sizeof blob, text.data());
  const std::string_view encoded(text.data(), length);
  std::cout << "encoded " << length << ": " << encoded << '\n';

  // Decoding: a bound, of which the result says how much it used.
  std::vector<unsigned char> bytes(ut::base64_decoded_bound(encoded.size()));
  const std::size_t decoded = ut::base64_decode_to(encoded, bytes.data());
  std::cout << "decoded " << decoded << " of at most " << bytes.size() << " bytes\n";

  // One buffer for several escapes, sized once for the longest text.
  const std::vector<std::string> names = {"tile \"A\"", "scan\tline 7\n"};
  std::size_t longest = 0;
  for (const std::string& name : names)
    longest = std::max(longest, name.size());
  std::vector<char> escaped(ut::escapeJSONBound(longest));
  for (const std::string& name : names) {
    const std::size_t n = ut::escapeJSONTo(name, escaped.data());
    std::cout << "escaped: " << std::string_view(escaped.data(), n) << '\n';
  }

  // Appending: each JSON line is built in the one string, which keeps its
  // memory from line to line.
  std::string line;
  for (const std::string& name : names) {
    line = "{\"name\": \"";
    ut::escapeJSONAppend(name, line);
    line += "\", \"blob\": \"";
    ut::base64_encode_append(blob, sizeof blob, line);
    line += "\"}";
    std::cout << line << '\n';
  }

  // The dump of bytes that lie past 4 GiB in a file, at their own offset.
  std::cout << ut::hexDump64("velk", 4, 0x100000000);
}
// [example]
