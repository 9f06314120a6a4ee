// SPDX-License-Identifier: Apache-2.0
// What every fuzz target does when a property fails: print the property and
// the input, with every byte outside printable ASCII as \xNN, then abort so
// that libFuzzer keeps the input and the replay program stops on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace velk_fuzz {

inline std::string visible(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out;
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The checks of one input. The property text is built only when it fails.
class Checker {
public:
  Checker(const char* target, std::string_view input) : m_target(target), m_input(input) {}

  void require(bool holds, const char* property) const {
    if (!holds)
      violated(property);
  }

  [[noreturn]] void violated(const std::string& property) const {
    std::fprintf(stderr, "%s: property violated: %s\n  input of %zu bytes: \"%s\"\n", m_target,
                 property.c_str(), m_input.size(), visible(m_input).c_str());
    std::abort();
  }

private:
  const char* m_target;
  std::string_view m_input;
};

} // namespace velk_fuzz
