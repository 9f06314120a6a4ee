// SPDX-License-Identifier: Apache-2.0
// Base64 of velk::Utils: base64_encode and base64_decode over the kernel
// this process chose (kernels/Base64Kernels.cpp).

#include <velk/Utils.hpp>

#include "kernels/Base64Kernels.hpp"

#include <string>
#include <vector>

namespace velk {
namespace Utils {

std::string base64_encode(const unsigned char* data, unsigned long count) {
  return detail::base64Encode(detail::base64Kernel(), data, count);
}

std::vector<unsigned char> base64_decode(const std::string& text) {
  return detail::base64Decode(detail::base64Kernel(), text.data(), text.size());
}

} // namespace Utils
} // namespace velk
