// SPDX-License-Identifier: Apache-2.0
// The hex dump of velk::Utils: hexDump and hexDump64 over the text kernel this process
// chose (kernels/TextKernels.cpp).

#include <velk/Utils.hpp>

#include "kernels/TextKernels.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace velk {
namespace Utils {

std::string hexDump(const char* data, unsigned long count) { return hexDump(data, count, 0); }

std::string hexDump(const char* data, unsigned long count, std::uint32_t firstOffset) {
  return detail::hexDump(detail::textKernel(), data, count, firstOffset);
}

std::string hexDump64(const char* data, std::size_t count, std::uint64_t firstOffset) {
  return detail::hexDump(detail::textKernel(), data, count, firstOffset);
}

} // namespace Utils
} // namespace velk
