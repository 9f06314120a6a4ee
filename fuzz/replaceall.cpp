// SPDX-License-Identifier: Apache-2.0
// Fuzz target for replaceAll. The first byte is the length of `from` (0 to
// 255), the second the length of `to`; `from`, then `to`, then the text
// follow, each cut short where the input ends. The text is at most what is
// left of a libFuzzer input (4 KiB by default), which keeps the quadratic
// literal algorithm cheap while the library's search still meets periodic
// patterns long enough to leave its filtered search for Knuth-Morris-Pratt.
//
// Property, which aborts with a description on stderr: replaceAll gives
// byte for byte what the literal find-and-replace loop gives (with the
// library's choice for an empty `from`: the text comes back unchanged).

#include <velk/Utils.hpp>

#include "FuzzCheck.hpp"
#include "TextReference.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The next `length` bytes of `rest`, or as many as it has.
std::string take(std::string_view& rest, std::size_t length) {
  const std::string_view piece = rest.substr(0, std::min(length, rest.size()));
  rest.remove_prefix(piece.size());
  return std::string(piece);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const velk_fuzz::Checker check("replaceall", velk_fuzz::asText(data, size));
  if (size < 2)
    return 0;
  std::string_view rest = velk_fuzz::asText(data + 2, size - 2);
  const std::string from = take(rest, data[0]);
  const std::string to = take(rest, data[1]);
  const std::string text(rest);
  check.require(velk::Utils::replaceAll(text, from, to) ==
                    velk::reference::replaceAll(text, from, to),
                "replaceAll differs from the literal algorithm");
  return 0;
}
