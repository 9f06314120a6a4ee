// SPDX-License-Identifier: Apache-2.0
/// \file
/// Shared ground of the velk_util library: the export macro, the general
/// exception and the table of log level names.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

/// Marks the public API of velk_util. The library is built with hidden
/// visibility, so only what carries this macro (functions, classes and with
/// them their type information and vtables) is reachable from outside it.
/// Programs that use the library never need to write it. The static library
/// and its users are compiled with VELK_STATIC (the CMake target and the
/// pkg-config file of a static install give it): there the macro is empty, so that
/// a shared library that takes the static one in keeps velk's symbols hidden
/// inside it instead of exporting them as its own.
#if defined(VELK_STATIC)
#define VELK_EXPORT
#elif defined(_WIN32)
#define VELK_EXPORT __declspec(dllexport)
#else
#define VELK_EXPORT __attribute__((visibility("default")))
#endif

/// Everything of velk_util: the families of velk/Bounds.hpp, velk/Charbuf.hpp,
/// velk/ThreadPool.hpp and velk/Version.hpp at this level, the others in
/// their namespaces velk::FileUtils, velk::Utils and velk::georeference.
namespace velk {

/// The library's general exception. `what()` returns the message it was built
/// with. Thrown, among others, by `FileUtils::openFile` and `FileUtils::glob`
/// with "VELK does not support shell expansion".
class VELK_EXPORT velk_error : public std::runtime_error {
public:
  /// An exception whose `what()` returns `message`. Throws only std::bad_alloc.
  velk_error(const std::string& message);
  /// Destroys the exception; defined in the library, which anchors its type
  /// information there.
  ~velk_error() override;
};

/// The system's log level names in level order. Every source file that
/// includes this header holds its own copy (internal linkage); the library
/// itself never reads it.
static const std::vector<std::string> logNames = {"error",  "warning", "info",   "debug", "debug1",
                                                  "debug2", "debug3",  "debug4", "debug5"};

} // namespace velk
