// SPDX-License-Identifier: Apache-2.0
// [example]
// Text utilities: trimming, replacing, Base64, escapes, word wrapping, hex
// dumps and shell-like word splitting.
#include <velk/Utils.hpp>

#include <iostream>
#include <string>
#include <vector>

namespace ut = velk::Utils;

int main() {
  std::string s = "  \tpadded text \r\n";
  // Both trims edit `s` in place, so the brackets printed below show what is left of it.
  ut::trimLeading(s);
  ut::trimTrailing(s);
  std::cout << "trimmed: [" << s << "]\n";
  std::cout << "replaced: " << ut::replaceAll("a-b-c", "-", " + ") << '\n';

  const std::string bytes = "foobar";
  // The length is passed apart from the pointer. Six bytes are two whole groups of three, so the
  // text is eight characters with no `=` padding.
  const std::string encoded =
      ut::base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  const std::vector<unsigned char> decoded = ut::base64_decode(encoded);
  std::cout << "base64: " << encoded << " -> " << std::string(decoded.begin(), decoded.end())
            << '\n';

  std::cout << "json: " << ut::escapeJSON("say \"hi\"\n") << '\n';
  std::cout << "visible: " << ut::escapeNonprinting("tab\there\x1b") << '\n';

  for (const std::string& line : ut::wordWrap("The quick brown fox jumps over the lazy dog", 10))
    std::cout << "wrap: " << line << '\n';

  // 14 counts the 13 visible characters and the newline, but not the literal's terminating null.
  std::cout << ut::hexDump("Hello, world!\n", 14);

  for (const std::string& word : ut::simpleWordexp("say \"hello world\" a\\ b"))
    std::cout << "word: " << word << '\n';
}
// [example]
