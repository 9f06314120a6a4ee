// SPDX-License-Identifier: Apache-2.0
// A consumer's program: every public header of velk_util, compiled under the
// consumer's own strict warnings, and a few calls that show the library
// linked and working. Prints what it computed; exits 1 on a wrong result.
#include <velk/Bounds.hpp>
#include <velk/Charbuf.hpp>
#include <velk/Common.hpp>
#include <velk/FileUtils.hpp>
#include <velk/Georeference.hpp>
#include <velk/ThreadPool.hpp>
#include <velk/Utils.hpp>
#include <velk/Version.hpp>

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

int main() {
  int wrong = 0;

  std::ostringstream box;
  box << velk::Bounds(velk::BOX2D(1, 2, 3, 4));
  std::cout << "bounds " << box.str() << '\n';
  wrong += box.str() != "([1, 2], [3, 4])";

  const char text[] = "velk";
  const std::string encoded =
      velk::Utils::base64_encode(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
  std::cout << "base64 " << encoded << '\n';
  wrong += encoded != "dmVsaw==";

  // The headers compiled here and the library linked are one version.
  std::cout << "version " << velk::version() << '\n';
  wrong += std::strcmp(velk::version(), VELK_VERSION_STRING) != 0;
  return wrong == 0 ? 0 : 1;
}
