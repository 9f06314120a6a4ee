// SPDX-License-Identifier: Apache-2.0
#include <velk/Version.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

// The macros are generated from the CMake project version, which the test's
// build passes in on its own.
TEST(Version, HeaderMacrosSpellTheProjectVersion) {
  const std::string fromParts = std::to_string(VELK_VERSION_MAJOR) + "." +
                                std::to_string(VELK_VERSION_MINOR) + "." +
                                std::to_string(VELK_VERSION_PATCH);
  EXPECT_EQ(fromParts, VELK_PROJECT_VERSION);
  EXPECT_STREQ(VELK_VERSION_STRING, VELK_PROJECT_VERSION);
}

// version() must be answered by the shared library, under its version node,
// and not be folded into the caller: only then does a program built against
// other headers learn what it runs with.
TEST(Version, AnsweredByTheLoadedLibrary) {
  EXPECT_STREQ(velk::version(), VELK_VERSION_STRING);
#if defined(VELK_STATIC_LIBRARY)
  GTEST_SKIP() << "static library: velk::version() is linked into this program, so there is no "
                  "shared library's velk::version@VELK_1 to look up";
#endif

  void* symbol = dlvsym(RTLD_DEFAULT, "_ZN4velk7versionEv", "VELK_1");
  ASSERT_NE(symbol, nullptr) << "velk::version@VELK_1 is not exported";
  Dl_info info{};
  ASSERT_NE(dladdr(symbol, &info), 0);
  const std::string image = info.dli_fname;
  EXPECT_NE(image.find("libvelk_util.so.1"), std::string::npos) << image;

  using VersionFunction = const char* (*)() noexcept;
  const auto loaded = reinterpret_cast<VersionFunction>(symbol);
  EXPECT_STREQ(loaded(), VELK_PROJECT_VERSION);
}

} // namespace
