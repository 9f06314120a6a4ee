// SPDX-License-Identifier: Apache-2.0
// Locales for the tests that need one the machine may not have generated:
// made with localedef from the system's locale sources into the build tree's
// scratch folder, which LOCPATH then names, so that they need neither root
// nor a machine prepared beforehand.
#pragma once

#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef VELK_TEST_LOCALE_DIR
#error "tests/CMakeLists.txt names the scratch folder for locales"
#endif

namespace velk::test {

inline bool localeLoads(const std::string& name) {
  locale_t probe = ::newlocale(LC_ALL_MASK, name.c_str(), locale_t(0));
  if (probe)
    ::freelocale(probe);
  return probe != locale_t(0);
}

// Makes the locale `name` ("de_DE.UTF-8": sources de_DE and charmap UTF-8)
// loadable in this process and in the processes it starts. True when the
// system has it, or when it could be compiled into the scratch folder (kept
// there for later runs); false when there are no sources or no localedef,
// and the test that wanted it says it is skipped.
inline bool haveLocale(const std::string& name) {
  if (localeLoads(name))
    return true;
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos)
    return false;
  const std::string source = name.substr(0, dot);
  const std::string charmap = name.substr(dot + 1);
  // The folder is named as the C library looks it up: the codeset in lower
  // case without punctuation ("de_DE.utf8"), whichever spelling is asked.
  std::string codeset;
  for (char c : charmap)
    if (std::isalnum(static_cast<unsigned char>(c)))
      codeset += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (::access(("/usr/share/i18n/locales/" + source).c_str(), R_OK) != 0)
    return false;
  const std::string dir = VELK_TEST_LOCALE_DIR;
  const std::string made = dir + "/" + source + "." + codeset;
  // Made by an earlier run, or now: under a name of its own, then renamed
  // into place, so that test programs that make the same locale at once do
  // not meet halfway. Only then is it looked up, since the C library
  // remembers a locale it did not find.
  if (::access((made + "/LC_CTYPE").c_str(), R_OK) != 0) {
    const std::string partial = made + ".partial-" + std::to_string(::getpid());
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const char* const endian = " --big-endian";
#else
    const char* const endian = "";
#endif
    const std::string command = "mkdir -p '" + dir + "' && localedef -c" + endian + " -i '" +
                                source + "' -f '" + charmap + "' '" + partial +
                                "' >/dev/null 2>&1; mv -T '" + partial + "' '" + made +
                                "' 2>/dev/null; rm -rf '" + partial + "'";
    std::fflush(nullptr);
    if (std::system(command.c_str()) == -1)
      return false;
  }
  // Under LOCPATH the C library loads locales only from the folders it names.
  const char* path = ::getenv("LOCPATH");
  if (!path || std::string(path).rfind(dir, 0) != 0) {
    const std::string own = path && *path ? dir + ":" + path : dir;
    ::setenv("LOCPATH", own.c_str(), 1);
  }
  return localeLoads(name);
}

} // namespace velk::test
