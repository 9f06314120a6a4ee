#include <velk/Utils.hpp>

#include "Base64Kernels.hpp"
#include "Whitespace.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace velk {
namespace Utils {

// ===================================================================
// Strings and streams
// ===================================================================

std::string demangle(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  if (status != 0 || !readable)
    return name;
  return readable.get();
}

// ===================================================================
// Base64
// ===================================================================

std::string base64_encode(const unsigned char* data, unsigned long count) {
  return detail::base64Encode(detail::base64Kernel(), data, count);
}

std::vector<unsigned char> base64_decode(const std::string& text) {
  return detail::base64Decode(detail::base64Kernel(), text.data(), text.size());
}

// ===================================================================
// Escaping
// ===================================================================

// ===================================================================
// Word wrapping
// ===================================================================

// ===================================================================
// Hex dump
// ===================================================================

// ===================================================================
// Word splitting
// ===================================================================

// ===================================================================
// Environment and shell commands
// ===================================================================

// ===================================================================
// Random numbers
// ===================================================================

} // namespace Utils
} // namespace velk
