// SPDX-License-Identifier: Apache-2.0
// Base64 of velk::Utils: every form of base64_encode and base64_decode over
// the kernel this process chose (kernels/Base64Kernels.cpp).

#include <velk/Utils.hpp>

#include "kernels/Base64Kernels.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velk {
namespace Utils {

std::string base64_encode(const unsigned char* data, unsigned long count) {
  return detail::base64Encode(detail::base64Kernel(), data, count);
}

std::vector<unsigned char> base64_decode(const std::string& text) {
  return detail::base64Decode(detail::base64Kernel(), text.data(), text.size());
}

std::size_t base64_encoded_size(std::size_t count) { return detail::base64EncodedSize(count); }

std::size_t base64_encode_to(const unsigned char* data, std::size_t count, char* out) {
  return detail::base64EncodeTo(detail::base64Kernel(), data, count, out);
}

void base64_encode_append(const unsigned char* data, std::size_t count, std::string& text) {
  detail::base64EncodeAppend(detail::base64Kernel(), data, count, text);
}

std::size_t base64_decoded_bound(std::size_t length) { return detail::base64DecodedBound(length); }

std::size_t base64_decode_to(std::string_view text, unsigned char* out) {
  return detail::base64DecodeTo(detail::base64Kernel(), text.data(), text.size(), out);
}

void base64_decode_append(std::string_view text, std::string& bytes) {
  detail::base64DecodeAppend(detail::base64Kernel(), text.data(), text.size(), bytes);
}

} // namespace Utils
} // namespace velk
