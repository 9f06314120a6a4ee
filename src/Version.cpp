// SPDX-License-Identifier: Apache-2.0
#include <velk/Version.hpp>

namespace velk {

// Compiled into the library, so the answer is the loaded library's version,
// not that of the headers a caller was built with.
const char* version() noexcept { return VELK_VERSION_STRING; }

} // namespace velk
