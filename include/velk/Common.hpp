// SPDX-License-Identifier: Apache-2.0
// Shared ground of the velk_util library: the export macro, the general
// exception and the table of log level names.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// Marks the public API of velk_util. The library is built with hidden
// visibility, so only what carries this macro (functions, classes and with
// them their type information and vtables) is reachable from outside it.
#if defined(_WIN32)
#define VELK_EXPORT __declspec(dllexport)
#else
#define VELK_EXPORT __attribute__((visibility("default")))
#endif

namespace velk {

// The library's general exception. `what()` returns the message it was built
// with. Thrown, among others, by `FileUtils::openFile` and `FileUtils::glob`
// with "VELK does not support shell expansion".
class VELK_EXPORT velk_error : public std::runtime_error {
public:
  velk_error(const std::string& message);
  ~velk_error() override;
};

// The system's log level names in level order. Every source file that
// includes this header holds its own copy (internal linkage); the library
// itself never reads it.
static const std::vector<std::string> logNames = {"error",  "warning", "info",   "debug", "debug1",
                                                  "debug2", "debug3",  "debug4", "debug5"};

} // namespace velk
