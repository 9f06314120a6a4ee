// SPDX-License-Identifier: Apache-2.0
// The main of every test program: runs the tests, then fails the program when
// they left a file descriptor open that was not open before them. Under
// LeakSanitizer it also sets aside the one leak of the C library that the
// tests' own locales provoke (below).
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <string>

namespace {

std::set<int> openDescriptors() {
  std::set<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir)
    return fds;
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.')
      continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own)
      fds.insert(fd);
  }
  closedir(dir);
  return fds;
}

std::string describe(int fd) {
  char target[PATH_MAX] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
}

class DescriptorLeakCheck : public ::testing::Environment {
public:
  void SetUp() override { m_before = openDescriptors(); }
  void TearDown() override {
    for (int fd : openDescriptors())
      if (m_before.count(fd) == 0)
        ADD_FAILURE() << "descriptor " << fd << " (" << describe(fd) << ") left open by the tests";
  }

private:
  std::set<int> m_before;
};

} // namespace

#if defined(__SANITIZE_ADDRESS__)
#define VELK_TEST_LEAK_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELK_TEST_LEAK_SANITIZER 1
#endif
#endif

#ifdef VELK_TEST_LEAK_SANITIZER
// glibc 2.36's newlocale() never frees its copy of LOCPATH, which the tests
// set to load the locales they make (TestLocales.hpp). Only allocations made
// inside (__)argz_add_sep are set aside, and newlocale reaches that function
// only to build that copy: a locale object or anything else that velk or a
// test leaks is still reported. tests/valgrind.supp is the same rule for
// valgrind.
extern "C" const char* __lsan_default_suppressions() { return "leak:argz_add_sep\n"; }
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new DescriptorLeakCheck);
  return RUN_ALL_TESTS();
}
