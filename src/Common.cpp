// SPDX-License-Identifier: Apache-2.0
#include <velk/Common.hpp>

namespace velk {

velk_error::velk_error(const std::string& message) : std::runtime_error(message) {}

// Defined here so that the vtable and type information live in the library
// and are exported with it.
velk_error::~velk_error() = default;

} // namespace velk
