// SPDX-License-Identifier: Apache-2.0
// The escapes of velk::Utils: the forms of escapeJSON over the text kernel
// this process chose (kernels/TextKernels.cpp), and escapeNonprinting.

#include <velk/Utils.hpp>

#include "kernels/TextKernels.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace velk {
namespace Utils {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

} // namespace

std::string escapeJSON(const std::string& text) {
  return detail::escapeJson(detail::textKernel(), text);
}

std::size_t escapeJSONBound(std::size_t length) { return detail::escapeJsonBound(length); }

std::size_t escapeJSONTo(std::string_view text, char* out) {
  return detail::escapeJsonTo(detail::textKernel(), text.data(), text.size(), out);
}

void escapeJSONAppend(std::string_view text, std::string& out) {
  detail::escapeJsonAppend(detail::textKernel(), text.data(), text.size(), out);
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
    case '\a':
      result += 'a';
      break;
    case '\b':
      result += 'b';
      break;
    case '\n':
      result += 'n';
      break;
    case '\v':
      result += 'v';
      break;
    case '\r':
      result += 'r';
      break;
    default:
      result += 'x';
      result += kLowerHex[b >> 4];
      result += kLowerHex[b & 15];
    }
  }
  return result;
}

} // namespace Utils
} // namespace velk
